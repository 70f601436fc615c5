// Whether a text is one JSON value (RFC 8259), and whether it is laid out as the
// page writes documents, answered in one pass without building the value: a
// document of 90 MB is checked in a fraction of the time a parser takes.
#pragma once

#include <cstddef>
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

// Why a text cannot be a data document the page reads and writes back whole
// unchanged: JavaScript reads a number too large for a double as Infinity and
// writes it back as null, overflows its stack writing a value nested thousands
// deep, and a string of many megabytes in a record is no budget entry.
enum class DocumentFault {
  none,
  not_json,
  not_object,           // JSON, but not an object of named lists
  too_deep,             // nested deeper than deepest_document_value
  number_out_of_range,  // a number no double holds
  string_too_long,      // a string longer than longest_document_string bytes
};

inline constexpr std::size_t deepest_document_value = 64;
inline constexpr std::size_t longest_document_string = std::size_t{1} << 20;

struct DocumentCheck {
  JsonForm form;
  DocumentFault fault;
};

// json_form() and the document's fault, in the same single pass.
DocumentCheck check_document(std::string_view text);

// The fault's stable name, as the page receives it.
std::string_view document_fault_name(DocumentFault fault);

// The four characters JSON allows between tokens.
constexpr bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Whether `token`, a JSON number, is spelt as JavaScript writes that number.
bool is_javascript_number_text(std::string_view token);

}  // namespace zembra::host::storage
