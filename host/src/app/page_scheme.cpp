#include "page_scheme.hpp"

#include <string>
#include <utility>

#include "assets/page_assets.hpp"

namespace zembra::app {
namespace {

constexpr char kScheme[] = "zembra";

void answer(WebKitURISchemeRequest* request, host::assets::PageAsset& asset) {
  const gsize size = asset.bytes.size();
  auto* bytes = new std::string(std::move(asset.bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); },
                                            bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void fail(WebKitURISchemeRequest* request, GError* error) {
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Decompressing the icon font takes long enough to stall the window, so the
// table is read on a worker thread; WebKit is only touched on the main thread.
void serve_on_worker(GTask* task, gpointer, gpointer path, GCancellable*) {
  auto asset = host::assets::page_assets().serve(static_cast<const char*>(path));
  if (!asset) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", asset.failure().text.c_str());
    return;
  }
  g_task_return_pointer(task, new host::assets::PageAsset(std::move(asset).value()),
                        [](gpointer data) { delete static_cast<host::assets::PageAsset*>(data); });
}

void on_served(GObject*, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<WebKitURISchemeRequest*>(data);
  GError* error = nullptr;
  auto* asset = static_cast<host::assets::PageAsset*>(g_task_propagate_pointer(G_TASK(result), &error));
  if (asset != nullptr) {
    answer(request, *asset);
    delete asset;
  } else {
    fail(request, error);
  }
  g_object_unref(request);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  GTask* task = g_task_new(nullptr, nullptr, on_served, g_object_ref(request));
  g_task_set_task_data(task, g_strdup(webkit_uri_scheme_request_get_path(request)), g_free);
  g_task_run_in_thread(task, serve_on_worker);
  g_object_unref(task);
}

}  // namespace

void serve_packed_page(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, on_page_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

std::optional<std::string> packed_icon_png() {
  auto asset = host::assets::page_assets().serve("/icon.png");
  if (!asset || asset.value().path != "/icon.png" || asset.value().content_type != "image/png") return std::nullopt;
  return std::move(asset.value().bytes);
}

}  // namespace zembra::app
