#pragma once

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "bridge/events.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zembra::app {

using Json = nlohmann::ordered_json;

// What the page sees as `window.zembraHost.config`.
struct PageConfig {
  std::string service_url;  // no trailing slash; empty when no service is reachable
  std::string website_url;
  std::string version;
};

// The answer to one page call. Settles the page's promise exactly once, on the
// main thread; a reply dropped without an answer rejects, so no call hangs.
class PageReply {
 public:
  explicit PageReply(WebKitScriptMessageReply* reply);
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  ~PageReply();

  void resolve(const Json& value);
  // `code` is one of the failure codes of bridge/registry.hpp.
  void reject(const std::string& error_text, std::string_view code);

 private:
  void send(const Json& envelope);

  WebKitScriptMessageReply* reply_;
};

// `args` is handed over, never copied: a request may be large.
using PageCall = std::function<void(const std::string& command, Json args, std::shared_ptr<PageReply> reply)>;

// Carries commands from the page to the host and events from the host to the
// page. Installs the page-side `window.zembraHost` at document start.
class BridgeChannel {
 public:
  BridgeChannel(WebKitUserContentManager* content, const PageConfig& config, PageCall on_call);
  BridgeChannel(const BridgeChannel&) = delete;
  BridgeChannel& operator=(const BridgeChannel&) = delete;

  // Hands `payload` to every page listener of `event`. Data travels as call
  // arguments, never as script text.
  static void emit(WebKitWebView* view, std::string_view event, const Json& payload);

 private:
  static gboolean on_message(WebKitUserContentManager* content, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);

  PageCall on_call_;
};

// The event sink of the host's GTK-free code, delivering to one web view. Must
// outlive the main loop; the view may go away first.
class PageEvents final : public host::EventSink {
 public:
  explicit PageEvents(WebKitWebView* view);
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;
  ~PageEvents() override;

  void send(std::string event, Json payload) override;

 private:
  WebKitWebView* view_;
};

}  // namespace zembra::app
