// Whether a text is one JSON value (RFC 8259), answered without building it: a
// document of 90 MB is checked in a fraction of the time a parser takes.
#pragma once

#include <string_view>

namespace zembra::host::storage {

// Accepts what nlohmann::json::accept accepts on UTF-8 text: no comments, no
// trailing commas, escapes checked (a \u surrogate must come in a pair); unlike
// it, a NUL does not end the text. UTF-8 is not checked again: callers read
// text already checked.
bool is_json(std::string_view text);

}  // namespace zembra::host::storage
