// The host's one JSON type: key order is kept, so a document the host rewrites keeps its layout.
#pragma once

#include <nlohmann/json.hpp>

namespace zembra::host {

using Json = nlohmann::ordered_json;

}  // namespace zembra::host
