#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

#include "documents/document_store.hpp"

namespace zembra::app {

struct WebContextSetup {
  std::filesystem::path website_data;  // Web Storage and the rest; persists across starts
  std::filesystem::path cache;
  bool allow_automation = false;                        // only with --automation
  host::documents::DocumentStore* documents = nullptr;  // serves zembra://app/documents
};

// The web view's context: persistent website data, the app's own `zembra:`
// origin serving the packed page, downloads into the download folder, and
// WebDriver control when asked for.
class WebContext {
 public:
  static constexpr char kPageAddress[] = "zembra://app/";

  explicit WebContext(const WebContextSetup& setup);
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;
  ~WebContext();

  WebKitWebContext* context() const { return context_; }
  WebKitUserContentManager* content() const { return content_; }

  // The view a WebDriver session drives: the app's own, never a new one.
  void drive_with_automation(WebKitWebView* view) { automated_view_ = view; }

 private:
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* automated_view_ = nullptr;
};

}  // namespace zembra::app
