/*
 * Carries JSON both ways between the web page and the host. The constructor injects a script
 * holding the config and registers a message handler; a message that decodes goes to the callback
 * given at construction, together with a reply object that can be answered at once or later. In
 * the other direction, an event is moved to the main thread and delivered by calling a function in
 * the page. The reply and view pointers turn null once their target is finished with, which makes
 * later sends do nothing.
 */
#include "bridge_channel.hpp"

#include "bridge/request.hpp"
#include "host_shim.hpp"

#include <cstdio>
#include <string>
#include <utility>

namespace zembra::app {
namespace {

constexpr char kHandlerName[] = "zembraHost";
constexpr std::string_view kConfigPlaceholder = "ZEMBRA_HOST_CONFIG";

// The config goes into the script as a JSON object literal: ASCII-only
// JSON is valid script that can only ever evaluate to that data.
std::string shim_with_config(const PageConfig& config) {
  const Json data = {
      {"serviceUrl", config.service_url},
      {"websiteUrl", config.website_url},
      {"version", config.version},
  };
  std::string source(host_shim_source());
  // The placeholder has to occur in the script: without it find returns npos and replace throws
  // std::out_of_range. Only the first occurrence is replaced.
  source.replace(source.find(kConfigPlaceholder), kConfigPlaceholder.size(), data.dump(-1, ' ', true));
  return source;
}

// The message is the JSON text the shim sends; anything else is refused.
host::Result<host::Request> read_request(JSCValue* message) {
  if (!jsc_value_is_string(message)) return host::Failure{"the request is not text"};
  gchar* text = jsc_value_to_string(message);
  auto request = host::decode_request(text);
  g_free(text);
  return request;
}

}  // namespace

// Takes its own reference, so the answer can be sent after the signal handler has returned. A
// non-null reply_ means the call is still unanswered.
PageReply::PageReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}

PageReply::~PageReply() {
  if (reply_ != nullptr) reject("The host ended the command without an answer", "internal");
}

void PageReply::resolve(const Json& value) { send({{"ok", true}, {"value", value}}); }

void PageReply::reject(const std::string& error_text, std::string_view code) {
  send({{"ok", false}, {"error", error_text}, {"code", code}});
}

void PageReply::send(const Json& envelope) {
  if (reply_ == nullptr) return;
  // Invalid UTF-8 is replaced instead of making dump throw, so a result holding a bad string still
  // reaches the page.
  const std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Every answer, a success too, goes as the error text: that needs no script value
  // here. A JavaScript VM kept alive by the host next to WebKit's own, which WebKit
  // drops and makes again while idle, corrupted WebKit's heap.
  webkit_script_message_reply_return_error_message(reply_, text.c_str());
  // Clearing the pointer marks the call as answered: a second answer returns early and the
  // destructor sends nothing.
  webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
}

BridgeChannel::BridgeChannel(WebKitUserContentManager* content, const PageConfig& config, PageCall on_call)
    : on_call_(std::move(on_call)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  const std::string reply_signal = std::string("script-message-with-reply-received::") + kHandlerName;
  // The handler gets a bare pointer to this object, so the channel has to outlive the delivery of
  // page messages.
  g_signal_connect(content, reply_signal.c_str(), G_CALLBACK(on_message), this);
  // Document start puts the script ahead of the page's own scripts; embedded frames do not get it.
  WebKitUserScript* script =
      webkit_user_script_new(shim_with_config(config).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

gboolean BridgeChannel::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  // Created before decoding, so that a malformed message is answered too.
  auto page_reply = std::make_shared<PageReply>(reply);
  auto request = read_request(message);
  if (!request) {
    page_reply->reject("Malformed host request: " + request.failure().text, "invalid_argument");
    return TRUE;
  }
  static_cast<BridgeChannel*>(self)->on_call_(request.value().command, std::move(request.value().args),
                                              std::move(page_reply));
  // TRUE tells WebKit that the reply is taken care of, even when the answer comes later.
  return TRUE;
}

void BridgeChannel::emit(WebKitWebView* view, std::string_view event, const Json& payload) {
  if (view == nullptr) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // GVariant reads a null-terminated string, which a string_view does not promise.
  const std::string event_name(event);
  const std::string payload_text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  g_variant_dict_insert(&arguments, "event", "s", event_name.c_str());
  g_variant_dict_insert(&arguments, "payload", "s", payload_text.c_str());
  webkit_web_view_call_async_javascript_function(
      view, "window.__zembraHostDeliver(event, payload);", -1, g_variant_dict_end(&arguments), nullptr, nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) {
          std::fprintf(stderr, "zembra: host event not delivered: %s\n", error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

// GObject sets view_ to null when the view is disposed of, so emit drops later events.
PageEvents::PageEvents(WebKitWebView* view) : view_(view) {
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

// Without this, a view that outlives the object would have GObject write into freed memory.
PageEvents::~PageEvents() {
  if (view_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

void PageEvents::send(std::string event, Json payload) {
  struct Delivery {
    PageEvents* events;
    std::string event;
    Json payload;
  };
  // Called on the thread running the main loop, this delivers before returning; from another
  // thread it queues the delivery there.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        const auto* delivery = static_cast<Delivery*>(data);
        BridgeChannel::emit(delivery->events->view_, delivery->event, delivery->payload);
        return G_SOURCE_REMOVE;
      },
      new Delivery{this, std::move(event), std::move(payload)},
      [](gpointer data) { delete static_cast<Delivery*>(data); });
}

}  // namespace zembra::app
