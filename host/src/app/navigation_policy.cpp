/*
 * Decides what becomes of each navigation the web view attempts. The constructor hooks two WebKit
 * signals: "decide-policy", where judge picks a Verdict that on_decide_policy carries out, and
 * "create", which makes its own shorter choice without judge. Both hand outside addresses to the
 * same open_externally_ callback. The signals carry a plain pointer to this object, so it has to
 * stay alive and in place while the view can emit them.
 */
#include "navigation_policy.hpp"

#include <cstdio>
#include <string_view>
#include <utility>

#include "bridge/commands.hpp"

namespace zembra::app {
namespace {

enum class Verdict { stay, download, open_externally, refuse };

// The order of the tests matters: the app's own scheme is settled first, and whatever no test
// accepts is refused. A clicked data: link is a download, but the same link aimed at a new window
// is refused.
Verdict judge(const char* uri, WebKitPolicyDecisionType type, WebKitNavigationAction* action) {
  const char* scheme_text = g_uri_peek_scheme(uri);
  const std::string_view scheme = scheme_text != nullptr ? scheme_text : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // Without this, a script could redirect the page and launch an outside program with no click.
  const bool by_user = webkit_navigation_action_is_user_gesture(action) ||
                       webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (scheme == "zembra") return new_window ? Verdict::refuse : Verdict::stay;
  if (scheme == "data" && !new_window && by_user) return Verdict::download;
  if (host::is_openable_address(uri) && (new_window || by_user)) return Verdict::open_externally;
  return Verdict::refuse;
}

}  // namespace

NavigationPolicy::NavigationPolicy(WebKitWebView* view, OpenExternally open_externally)
    : open_externally_(std::move(open_externally)) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
}

gboolean NavigationPolicy::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer self) {
  // A response decision is not a navigation decision, so the cast below would not fit it; FALSE
  // leaves it to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  switch (judge(uri.c_str(), type, action)) {
    case Verdict::stay:
      webkit_policy_decision_use(decision);
      break;
    case Verdict::download:
      webkit_policy_decision_download(decision);
      break;
    case Verdict::open_externally:
      webkit_policy_decision_ignore(decision);
      static_cast<NavigationPolicy*>(self)->open_externally_(uri);
      break;
    case Verdict::refuse:
      webkit_policy_decision_ignore(decision);
      // The precision prints at most 64 bytes, since a data: address can be very long.
      std::fprintf(stderr, "zembra: refused to leave the app for %.*s\n", 64, uri.c_str());
      break;
  }
  return TRUE;
}

// window.open() arrives here rather than in decide-policy. No new window is
// ever created; a web, mail or phone address goes to the system handler.
GtkWidget* NavigationPolicy::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (host::is_openable_address(uri)) {
    static_cast<NavigationPolicy*>(self)->open_externally_(uri);
  } else {
    std::fprintf(stderr, "zembra: refused to open a window for %.*s\n", 64, uri.c_str());
  }
  return nullptr;
}

}  // namespace zembra::app
