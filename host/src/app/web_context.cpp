/*
 * Builds the WebKit context from the setup and attaches the page scheme, the download handling
 * and, when allowed, automation. WebDriver control passes through two chained signals: a started
 * session gets its application info and a handler, which answers requests for a view with the one
 * stored by drive_with_automation.
 */
#include "web_context.hpp"

#include "downloads.hpp"
#include "page_scheme.hpp"

namespace zembra::app {
namespace {

WebKitWebContext* make_context(const WebContextSetup& setup) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", setup.website_data.c_str(), "base-cache-directory", setup.cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager, so the local one is dropped.
  g_object_unref(data);
  return context;
}

}  // namespace

WebContext::WebContext(const WebContextSetup& setup)
    : context_(make_context(setup)), content_(webkit_user_content_manager_new()) {
  serve_packed_page(context_, *setup.documents);
  save_downloads_to_download_folder(context_);
  if (setup.allow_automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

WebContext::~WebContext() {
  g_object_unref(content_);
  g_object_unref(context_);
}

void WebContext::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Zembra");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* WebContext::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  // Null until drive_with_automation has run, so the view must be set before a session asks for
  // it.
  return static_cast<WebContext*>(self)->automated_view_;
}

}  // namespace zembra::app
