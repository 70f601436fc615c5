#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace zembra::app {

// Serves the packed page under zembra://app, a secure, CORS-enabled origin
// that must never change (Web Storage is kept per origin).
void serve_packed_page(WebKitWebContext* context);

// The packed /icon.png, when the page build has one.
std::optional<std::string> packed_icon_png();

}  // namespace zembra::app
