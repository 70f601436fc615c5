#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace zembra::app {

using OpenExternally = std::function<void(const std::string& uri)>;

// Keeps the web view on the app's own origin: links to web, mail and phone
// addresses go to the system handler, `data:` links become downloads, and
// everything else (file:, javascript:, other schemes, new windows) is refused.
class NavigationPolicy {
 public:
  NavigationPolicy(WebKitWebView* view, OpenExternally open_externally);
  NavigationPolicy(const NavigationPolicy&) = delete;
  NavigationPolicy& operator=(const NavigationPolicy&) = delete;

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);

  OpenExternally open_externally_;
};

}  // namespace zembra::app
