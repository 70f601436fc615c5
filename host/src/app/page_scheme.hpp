#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "documents/document_store.hpp"

namespace zembra::app {

// Serves the packed page under zembra://app, a secure, CORS-enabled origin
// that must never change (Web Storage is kept per origin), and a data folder's
// document as raw UTF-8 at zembra://app/documents?dataDir=FOLDER (absent or
// empty: the default folder): GET reads it, PUT replaces it whole with the body
// (answers as save_zembra_data does), so the large text never crosses the bridge.
void serve_packed_page(WebKitWebContext* context, host::documents::DocumentStore& documents);

// The packed /icon.png, when the page build has one.
std::optional<std::string> packed_icon_png();

}  // namespace zembra::app
