#include "page_scheme.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/page_assets.hpp"

namespace zembra::app {
namespace {

constexpr char kScheme[] = "zembra";

constexpr char kDocumentsPath[] = "/documents";

using Headers = std::vector<std::pair<std::string, std::string>>;

void answer(WebKitURISchemeRequest* request, host::assets::PageAsset& asset, guint status = 200,
            const Headers& extra_headers = {}) {
  const gsize size = asset.bytes.size();
  auto* bytes = new std::string(std::move(asset.bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  // The type alone stays hidden from the page's fetch: it reads only headers given as headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", asset.content_type.c_str());
  for (const auto& [name, value] : extra_headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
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

// A document answer: its text (GET; without the spaces between tokens when it is
// JSON, as the page only parses it), `true` (PUT), or a plain-text reason with
// 404 (refused folder) or 500 (anything else).
struct DocumentAnswer {
  host::assets::PageAsset body;
  guint status;
  Headers headers = {};
};

// A reader may take one list apart from the rest (`without=<list>`, then `only=<list>`):
// the journal is most of a long history's bytes and the first screen needs none of it.
// The document without the list says where the list stood among the members; the list
// alone comes as the document {"<list>": [...]} ({} when there is none).
constexpr char kPlaceHeader[] = "X-Zembra-Place";

// `lastOpened=1` asks for the folder loaded last instead of naming one, so the page can ask
// before its script has read which account is signed in; the answer names the folder
// (percent-encoded), and the page uses it only when that is the folder it wants.
constexpr char kFolderHeader[] = "X-Zembra-Folder";

// `recent=<list>&by=<date key>&from=YYYY-MM` beside `without` leaves that list's older
// records out too (see RecentPart) and says how many in this header; a long history's
// first screen shows the recent ones. The same three with `olderFields=a,b` answer
// those older records' values of the fields named, as {"a": [...], "b": [...]}.
constexpr char kOlderHeader[] = "X-Zembra-Older";
// With it, the identity of those records' texts (see digest_of), in decimal.
constexpr char kOlderDigestHeader[] = "X-Zembra-Older-Digest";

// A whole document larger than this is refused rather than held in memory.
constexpr gsize kLargestDocument = gsize{1} << 30;

struct DocumentParameters {
  std::optional<std::string> data_dir;
  std::optional<std::string> without;  // the list a GET leaves out
  std::optional<std::string> only;     // the list a GET asks for alone
  bool last_opened = false;            // the folder loaded last, not `data_dir`
  std::optional<host::documents::RecentPart> recent;
  std::optional<std::vector<std::string>> older_fields;
};

std::vector<std::string> split_names(std::string_view names) {
  std::vector<std::string> split;
  for (std::size_t at = 0; at <= names.size();) {
    const std::size_t comma = std::min(names.find(',', at), names.size());
    if (comma > at) split.emplace_back(names.substr(at, comma - at));
    at = comma + 1;
  }
  return split;
}

struct DocumentRequest {
  host::documents::DocumentStore* documents;
  DocumentParameters query;
  GInputStream* body = nullptr;  // a PUT's text, read on the worker thread
  gint64 body_length = -1;       // from Content-Length, when sent

  ~DocumentRequest() { g_clear_object(&body); }
};

DocumentParameters parameters_of(WebKitURISchemeRequest* request) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (uri == nullptr) return {};
  DocumentParameters found;
  if (const char* query = g_uri_get_query(uri)) {
    GHashTable* parameters = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (parameters != nullptr) {
      const auto read = [parameters](const char* name, std::optional<std::string>& into) {
        if (const auto* value = static_cast<const char*>(g_hash_table_lookup(parameters, name))) into = value;
      };
      read("dataDir", found.data_dir);
      read("without", found.without);
      read("only", found.only);
      found.last_opened = g_hash_table_contains(parameters, "lastOpened");
      std::optional<std::string> list, date_key, from, older_fields;
      read("recent", list);
      read("by", date_key);
      read("from", from);
      read("olderFields", older_fields);
      if (list && date_key && from) found.recent = host::documents::RecentPart{*list, *date_key, *from};
      if (older_fields) found.older_fields = split_names(*older_fields);
      g_hash_table_unref(parameters);
    }
  }
  g_uri_unref(uri);
  return found;
}

// The bridge's failure shape {code, message}, so the page tells failures apart by code here too.
DocumentAnswer* failure_answer(const host::Failure& failure) {
  const auto code = failure.code;
  const guint status = code == host::FailureCode::refused || code == host::FailureCode::invalid_argument ? 404
                       : code == host::FailureCode::damaged                                              ? 409
                                                                                                         : 500;
  const nlohmann::json body{{"code", host::failure_code_name(code)},
                            {"message", host::storage::repair_utf8(failure.text)}};
  return new DocumentAnswer{{kDocumentsPath, "application/json", body.dump()}, status};
}

host::Result<std::string> read_body(const DocumentRequest& request) {
  std::string text;
  if (request.body == nullptr) return text;  // an empty body comes as no stream
  if (request.body_length > 0 && static_cast<guint64>(request.body_length) <= kLargestDocument) {
    text.reserve(static_cast<std::size_t>(request.body_length));
  }
  constexpr gsize chunk = gsize{1} << 20;
  for (;;) {
    const std::size_t held = text.size();
    if (held > kLargestDocument) {
      return host::Failure{"Refused document: larger than " + std::to_string(kLargestDocument) + " bytes",
                           host::FailureCode::refused};
    }
    text.resize(held + chunk);
    gsize read = 0;
    GError* error = nullptr;
    const gboolean complete = g_input_stream_read_all(request.body, text.data() + held, chunk, &read, nullptr, &error);
    text.resize(held + read);
    if (!complete) {
      host::Failure failure{std::string("Failed to read the document sent: ") + error->message,
                            host::FailureCode::failed};
      g_error_free(error);
      return failure;
    }
    if (read < chunk) return text;
  }
}

DocumentAnswer* document_answer(host::documents::DocumentSnapshot snapshot, const DocumentRequest& request) {
  const auto json = [](std::string text) {
    return host::assets::PageAsset{kDocumentsPath, "application/json", std::move(text)};
  };
  const auto& query = request.query;
  if (query.recent && !host::documents::is_month_key(query.recent->from)) {
    return failure_answer({"Refused request: \"from\" is not a month (YYYY-MM)", host::FailureCode::invalid_argument});
  }
  if (query.older_fields) {
    if (!query.recent) {
      return failure_answer({"Refused request: \"olderFields\" needs \"recent\", \"by\" and \"from\"",
                             host::FailureCode::invalid_argument});
    }
    const auto older = host::documents::take_older(snapshot, *query.recent);
    return new DocumentAnswer{
        json(host::documents::render_fields(older.value_or(std::vector<host::documents::SharedText>{}),
                                            *query.older_fields, snapshot.form)),
        200};
  }
  if (query.only) {
    auto parted = host::documents::part_off(std::move(snapshot), *query.only);
    return new DocumentAnswer{json(parted ? host::documents::render_compact(parted->later) : "{}"), 200};
  }
  // A snapshot that cannot be parted is left whole, and answered whole.
  auto parted = query.without ? host::documents::part_off(std::move(snapshot), *query.without) : std::nullopt;
  auto& answered = parted ? parted->first : snapshot;
  Headers headers;
  if (parted) headers.emplace_back(kPlaceHeader, std::to_string(parted->place));
  if (query.recent) {
    if (const auto older = host::documents::take_older(answered, *query.recent)) {
      headers.emplace_back(kOlderHeader, std::to_string(older->size()));
      headers.emplace_back(kOlderDigestHeader, std::to_string(host::documents::digest_of(*older)));
    }
  }
  return new DocumentAnswer{json(host::documents::render_compact(answered)), 200, std::move(headers)};
}

void load_document_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* request = static_cast<DocumentRequest*>(data);
  const auto give = [task](DocumentAnswer* answer) {
    g_task_return_pointer(task, answer, [](gpointer answer) { delete static_cast<DocumentAnswer*>(answer); });
  };
  auto data_dir = request->query.data_dir;
  if (request->query.last_opened) {
    data_dir = request->documents->last_opened_folder();
    if (!data_dir) return give(failure_answer({"No data folder was opened before", host::FailureCode::refused}));
  }
  // A folder gone since it was last opened is not made again for a page that may no longer want it.
  auto snapshot =
      request->documents->load_snapshot(data_dir, std::chrono::system_clock::now(), request->query.last_opened);
  if (!snapshot) return give(failure_answer(snapshot.failure()));
  auto* answer = document_answer(std::move(snapshot).value(), *request);
  if (request->query.last_opened) {
    char* escaped = g_uri_escape_string(data_dir->c_str(), nullptr, FALSE);
    answer->headers.emplace_back(kFolderHeader, escaped);
    g_free(escaped);
  }
  give(answer);
}

// The same answers as the save_zembra_data command, without the text crossing the
// bridge as an escaped string; read and written here so the window never waits.
void save_document_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* request = static_cast<DocumentRequest*>(data);
  auto text = read_body(*request);
  auto saved =
      text ? request->documents->save(text.value(), request->query.data_dir) : host::Result<void>(text.failure());
  auto* answer =
      saved ? new DocumentAnswer{{kDocumentsPath, "application/json", "true"}, 200} : failure_answer(saved.failure());
  g_task_return_pointer(task, answer, [](gpointer answer) { delete static_cast<DocumentAnswer*>(answer); });
}

void on_document_answered(GObject*, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<WebKitURISchemeRequest*>(data);
  // WebKit's stream is let go here, on the main thread, not wherever the task ends.
  g_clear_object(&static_cast<DocumentRequest*>(g_task_get_task_data(G_TASK(result)))->body);
  auto* document = static_cast<DocumentAnswer*>(g_task_propagate_pointer(G_TASK(result), nullptr));
  answer(request, document->body, document->status, document->headers);
  delete document;
  g_object_unref(request);
}

void handle_document_request(WebKitURISchemeRequest* request, host::documents::DocumentStore& documents) {
  auto* document = new DocumentRequest{&documents, parameters_of(request)};
  const char* given_method = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view method = given_method != nullptr ? given_method : "GET";
  const bool saving = method == "PUT";
  if (saving) {
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request))
      document->body = G_INPUT_STREAM(g_object_ref(body));
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      document->body_length = soup_message_headers_get_content_length(headers);
    }
  } else if (method != "GET") {
    delete document;
    host::assets::PageAsset refusal{kDocumentsPath, "text/plain; charset=utf-8",
                                    "Refused request: documents are read with GET and written with PUT"};
    return answer(request, refusal, 405);
  }
  GTask* task = g_task_new(nullptr, nullptr, on_document_answered, g_object_ref(request));
  g_task_set_task_data(task, document, [](gpointer data) { delete static_cast<DocumentRequest*>(data); });
  g_task_run_in_thread(task, saving ? save_document_on_worker : load_document_on_worker);
  g_object_unref(task);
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

void on_page_request(WebKitURISchemeRequest* request, gpointer documents) {
  if (std::string_view(webkit_uri_scheme_request_get_path(request)) == kDocumentsPath) {
    return handle_document_request(request, *static_cast<host::documents::DocumentStore*>(documents));
  }
  GTask* task = g_task_new(nullptr, nullptr, on_served, g_object_ref(request));
  g_task_set_task_data(task, g_strdup(webkit_uri_scheme_request_get_path(request)), g_free);
  g_task_run_in_thread(task, serve_on_worker);
  g_object_unref(task);
}

}  // namespace

void serve_packed_page(WebKitWebContext* context, host::documents::DocumentStore& documents) {
  webkit_web_context_register_uri_scheme(context, kScheme, on_page_request, &documents, nullptr);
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
