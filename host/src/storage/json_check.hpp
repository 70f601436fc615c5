// Whether a text is one JSON value (RFC 8259), and whether it is laid out as the
// page writes documents, answered in one pass without building the value: a
// document of 90 MB is checked in a fraction of the time a parser takes.
#pragma once

#include <string_view>

namespace zembra::host::storage {

enum class JsonForm {
  not_json,
  json,
  // Exactly the text JavaScript's JSON.stringify(value, null, 2) gives for the
  // value it holds: its spacing, its escapes and its numbers' spelling.
  stringified,
};

// Accepts what nlohmann::json::accept accepts on UTF-8 text: no comments, no
// trailing commas, escapes checked (a \u surrogate must come in a pair); unlike
// it, a NUL does not end the text. UTF-8 is not checked: any bytes get an
// answer, and callers check UTF-8 apart. Repeated keys are not looked for.
JsonForm json_form(std::string_view text);

inline bool is_json(std::string_view text) { return json_form(text) != JsonForm::not_json; }

// The four characters JSON allows between tokens.
constexpr bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Whether `token`, a JSON number, is spelt as JavaScript writes that number.
bool is_javascript_number_text(std::string_view token);

}  // namespace zembra::host::storage
