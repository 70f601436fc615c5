/*
 * Keeps a JSON document as its top-level members and list elements, each held as the text it was
 * written in, so one change swaps one text and leaves the rest alone. The splitting reads line
 * indents instead of parsing: members sit at two spaces, list elements at four, an element's own
 * members at six. DocumentText::scan() makes that split and keeps a text in any other layout
 * verbatim, which can be rendered but not changed. A batch goes through parse_changes() for its
 * shape, then DocumentText::apply() for its content, and is rolled back when one change fails.
 * DocumentText::snapshot() copies the parts out, and the free functions render, divide or digest
 * those copies.
 */
#include "documents/document_text.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "storage/in_parts.hpp"
#include "storage/json_check.hpp"

namespace zembra::host::documents {
namespace {

using namespace std::string_view_literals;

std::string json_quoted(std::string_view text) { return Json(std::string(text)).dump(); }

Failure refused(std::string text) { return Failure{std::move(text), FailureCode::refused}; }

// The end of the JSON string token starting at `at` (just past its closing
// quote), or npos when the line ends first.
std::size_t string_token_end(std::string_view text, std::size_t at) {
  // A backslash skips the character after it, so an escaped quote does not close the token: for
  // "a\"b", six characters long, the result is at + 6. A raw line break ends the search because
  // JSON strings cannot hold one.
  if (at >= text.size() || text[at] != '"') return std::string_view::npos;
  for (std::size_t index = at + 1; index < text.size(); ++index) {
    const char c = text[index];
    if (c == '\\')
      ++index;
    else if (c == '"')
      return index + 1;
    else if (c == '\n')
      break;
  }
  return std::string_view::npos;
}

// The last line has no line break after it, so its end is the text's end.
std::size_t line_end(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  return end == std::string_view::npos ? text.size() : end;
}

// Gives nullopt for a token that is not a JSON string. The short path also turns away bare quotes
// and control characters, so a malformed token reaches the parser and fails there instead of being
// taken as it stands.
std::optional<std::string> decode_string(std::string_view token) {
  // Ids and keys seldom hold an escape: then their text is their value.
  if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
    const std::string_view inner = token.substr(1, token.size() - 2);
    if (std::none_of(inner.begin(), inner.end(),
                     [](char c) { return c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20; })) {
      return std::string(inner);
    }
  }
  // With exceptions turned off, a parse error yields a discarded value, which is not a string and
  // so ends in nullopt too.
  const Json value = Json::parse(token, nullptr, false);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// The top-level "id" text of an element laid out at depth 1, or "".
std::string element_id(std::string_view element) {
  // The marker is a line break and exactly six spaces, so an "id" of a nested object, which sits
  // deeper, does not match, and neither does text inside a string, where a line break would be
  // escaped. An id that is not text, such as 7, counts as no id and gives "".
  if (!element.starts_with("{\n")) return {};
  constexpr std::string_view marker = "\n      \"id\": ";
  const std::size_t found = element.find(marker);
  if (found == std::string_view::npos) return {};
  const std::size_t start = found + marker.size();
  const std::size_t end = string_token_end(element, start);
  if (end == std::string_view::npos) return {};
  return decode_string(element.substr(start, end - start)).value_or("");
}

// Where a value laid out at `indent` spaces, starting at `start`, ends; npos when
// its top level is not in the canonical layout. A one-line object or array other
// than {} and [] is not canonical.
std::size_t value_end(std::string_view text, std::size_t start, std::size_t indent) {
  const std::size_t eol = line_end(text, start);
  const std::string_view line = text.substr(start, eol - start);
  // A value opened on its own line ends at the first line that closes at the same indent. Inner
  // brackets are indented further, so at indent 4 the search for a line break, four spaces and "}"
  // passes over a brace with six spaces before it.
  if (line == "{" || line == "[") {
    std::string closing = "\n" + std::string(indent, ' ') + (line == "{" ? '}' : ']');
    const std::size_t close = text.find(closing, eol);
    return close == std::string_view::npos ? close : close + closing.size();
  }
  // A one-line value runs to the line's end less the comma that separates it from the next one. A
  // comma inside a string is not mistaken for it, as the closing quote comes after.
  std::size_t end = eol;
  if (end > start && text[end - 1] == ',') --end;
  const std::string_view value = text.substr(start, end - start);
  if (value.empty()) return std::string_view::npos;
  if ((value.front() == '{' && value != "{}") || (value.front() == '[' && value != "[]")) return std::string_view::npos;
  return end;
}

// True when `text` is laid out for `indent` spaces: each line after the first
// indented by at least indent + 2, the last closing at exactly `indent`.
bool laid_out_for(std::string_view text, std::size_t indent) {
  // A one-line text has to be one whole value. With a trailing comma value_end() stops one short
  // of the size, and for an empty text it gives npos, so both are refused.
  if (text.empty() || text.find('\n') == std::string_view::npos) {
    return value_end(text, 0, indent) == text.size();
  }
  if (!text.starts_with("{\n") && !text.starts_with("[\n")) return false;
  const std::string inner(indent + 2, ' ');
  std::size_t at = text.find('\n') + 1;
  for (;;) {
    const std::size_t eol = line_end(text, at);
    const std::string_view line = text.substr(at, eol - at);
    // The last line must be the indent and the matching bracket and nothing more: for indent 4,
    // five characters with the first non-space at 4. A text that ends in a line break leaves an
    // empty last line and fails here.
    if (eol == text.size()) {
      return line.size() == indent + 1 && line.find_first_not_of(' ') == indent &&
             line.back() == (text.front() == '{' ? '}' : ']');
    }
    // No inner line may sit at the value's own indent, since value_end() would take such a line
    // for the end of the value when the rendered document is scanned again.
    if (!line.starts_with(inner)) return false;
    at = eol + 1;
  }
}

// Both checks are needed: the layout check looks at indents and brackets only, and valid JSON with
// other indents would break the line-based reading once it stands in the document.
Result<void> check_text(std::string_view text, std::size_t indent, std::string_view what) {
  if (!storage::is_json(text)) return refused(std::string(what) + ": the text is not JSON");
  if (!laid_out_for(text, indent)) return refused(std::string(what) + ": the text is not laid out for its depth");
  return {};
}

// Elements stand four spaces deep in a list. The id sent beside the text must be the one found in
// it, because later changes find the element by that id; an element without a text id matches only
// an empty one.
Result<void> check_element(std::string_view id, std::string_view text, std::string_view what) {
  if (auto checked = check_text(text, 4, what); !checked) return checked;
  if (element_id(text) != id) return refused(std::string(what) + ": the text's id is not " + json_quoted(id));
  return {};
}

// `object` has to be a JSON object, which the callers check first. Faults in a request's shape are
// invalid_argument, while a well-formed change that does not fit the document is refused.
Result<std::string> text_field(const Json& object, const char* key, std::string_view where) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    return Failure{std::string(where) + ": \"" + key + "\" must be text", FailureCode::invalid_argument};
  }
  return found->get<std::string>();
}

Failure shape_failure(std::string_view where, std::string_view problem) {
  return Failure{std::string(where) + ": " + std::string(problem), FailureCode::invalid_argument};
}

// A change with none of "replace", "remove" and "put" is accepted and comes out empty. Applied to
// a list that is not there, it creates that list as [].
Result<Change> parse_list_change(const Json& item, std::string list, const std::string& where) {
  ListChange change{std::move(list), {}, {}, {}};
  const auto replace = item.find("replace");
  if (replace != item.end()) {
    if (item.contains("remove") || item.contains("put")) {
      return shape_failure(where, "\"replace\" goes without \"remove\" and \"put\"");
    }
    if (!replace->is_array()) return shape_failure(where, "\"replace\" must be an array");
    // Set before the loop, so an empty "replace" array still counts as a replacement and empties
    // the list, unlike an absent one.
    change.replace.emplace();
    for (const Json& element : *replace) {
      if (!element.is_object()) return shape_failure(where, "each of \"replace\" must be an object");
      auto id = text_field(element, "id", where);
      if (!id) return id.failure();
      auto text = text_field(element, "text", where);
      if (!text) return text.failure();
      change.replace->push_back({std::move(id).value(), std::move(text).value()});
    }
    return Change{std::move(change)};
  }
  if (const auto remove = item.find("remove"); remove != item.end()) {
    if (!remove->is_array()) return shape_failure(where, "\"remove\" must be an array of ids");
    for (const Json& id : *remove) {
      if (!id.is_string()) return shape_failure(where, "\"remove\" must be an array of ids");
      change.remove.push_back(id.get<std::string>());
    }
  }
  if (const auto put = item.find("put"); put != item.end()) {
    if (!put->is_array()) return shape_failure(where, "\"put\" must be an array");
    for (const Json& element : *put) {
      if (!element.is_object()) return shape_failure(where, "each of \"put\" must be an object");
      auto id = text_field(element, "id", where);
      if (!id) return id.failure();
      auto text = text_field(element, "text", where);
      if (!text) return text.failure();
      const auto index = element.find("index");
      // A number written as 1.0 is not an integer here and is turned down. The upper bound depends
      // on the list's length, so apply_list() checks it.
      if (index == element.end() || !index->is_number_integer() || index->get<std::int64_t>() < 0) {
        return shape_failure(where, "\"index\" must be a whole number from 0");
      }
      change.put.push_back({std::move(id).value(), index->get<std::size_t>(), std::move(text).value()});
    }
  }
  return Change{std::move(change)};
}

}  // namespace

// Stops at the first bad item and returns its failure, so no partial batch comes out. Items are
// numbered from 1 in messages, the same way DocumentText::apply() numbers them.
Result<std::vector<Change>> parse_changes(const Json& changes) {
  if (!changes.is_array()) return Failure{"expected an array of changes", FailureCode::invalid_argument};
  std::vector<Change> parsed;
  parsed.reserve(changes.size());
  for (std::size_t index = 0; index < changes.size(); ++index) {
    const Json& item = changes[index];
    const std::string where = "change " + std::to_string(index + 1);
    if (!item.is_object()) return shape_failure(where, "expected an object");
    // "member" is looked for first: an item that carries both "member" and "list" is read as a
    // member change.
    if (item.contains("member")) {
      auto member = text_field(item, "member", where);
      if (!member) return member.failure();
      auto text = text_field(item, "text", where);
      if (!text) return text.failure();
      parsed.push_back(MemberChange{std::move(member).value(), std::move(text).value()});
    } else if (item.contains("list")) {
      auto list = text_field(item, "list", where);
      if (!list) return list.failure();
      auto change = parse_list_change(item, std::move(list).value(), where);
      if (!change) return change.failure();
      parsed.push_back(std::move(change).value());
    } else {
      return shape_failure(where, "expected \"member\" or \"list\"");
    }
  }
  return parsed;
}

// Lays the document out as one run of views, adding only the punctuation and indents between the
// stored texts. The views point into the snapshot, which therefore has to outlive them.
std::vector<std::string_view> pieces(const DocumentSnapshot& snapshot) {
  if (snapshot.verbatim) return {*snapshot.verbatim};
  if (snapshot.members.empty()) return {"{}"sv};
  // An upper bound, so the vector does not grow while it is filled. A list of three elements takes
  // separator, key, colon, two views per element and the closing bracket, 10 in all, against 5 + 2
  // * 3 = 11 reserved; the 1 is for the final brace.
  std::size_t count = 1;
  for (const auto& member : snapshot.members) count += 5 + 2 * member.elements.size();
  std::vector<std::string_view> result;
  result.reserve(count);
  for (std::size_t index = 0; index < snapshot.members.size(); ++index) {
    const auto& member = snapshot.members[index];
    result.push_back(index == 0 ? "{\n  "sv : ",\n  "sv);
    result.push_back(member.key_text);
    result.push_back(": "sv);
    if (!member.is_list) {
      result.push_back(*member.value);
    } else if (member.elements.empty()) {
      result.push_back("[]"sv);
    } else {
      for (std::size_t element = 0; element < member.elements.size(); ++element) {
        result.push_back(element == 0 ? "[\n    "sv : ",\n    "sv);
        result.push_back(*member.elements[element]);
      }
      result.push_back("\n  ]"sv);
    }
  }
  result.push_back("\n}"sv);
  return result;
}

// Adds up the sizes first so the text is allocated once, which matters for a document of many
// small pieces.
std::string render(const DocumentSnapshot& snapshot) {
  const auto parts = pieces(snapshot);
  std::size_t size = 0;
  for (const std::string_view piece : parts) size += piece.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view piece : parts) text += piece;
  return text;
}

namespace {

// Appends a JSON value's text without the spaces between its tokens.
void append_compact(std::string& out, std::string_view text) {
  // Walks the text as runs: strings are copied whole, since spaces in them count, spaces between
  // tokens are dropped, and everything else is copied up to the next quote or space.
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char* const start = at;
    if (*at == '"') {
      // To the closing quote: the first one not escaped by an odd run of backslashes.
      for (++at;;) {
        const auto* quote = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
        // A string that is not closed is copied to the end of the text, which also ends the walk.
        if (quote == nullptr) {
          at = end;
          break;
        }
        // Counts the backslashes just before the quote, stopping at the opening quote. In "a\\"
        // there are two, an even number, so they escape each other and the quote closes the
        // string; in "a\"b" there is one, so the search goes on.
        std::size_t backslashes = 0;
        while (quote - backslashes > start + 1 && *(quote - backslashes - 1) == '\\') ++backslashes;
        at = quote + 1;
        if (backslashes % 2 == 0) break;
      }
      out.append(start, at);
    } else if (storage::is_json_space(*at)) {
      while (++at < end && storage::is_json_space(*at)) {
      }
    } else {
      while (++at < end && *at != '"' && !storage::is_json_space(*at)) {
      }
      out.append(start, at);
    }
  }
}

// The same for a text laid out as JSON.stringify(value, null, 2) lays it out, line by
// line: its only spaces outside strings are each line's indent and the one after a
// key's colon, so the rest of a line is copied whole.
void append_compact_stringified(std::string& out, std::string_view text) {
  // Turns each line into its compact form: six spaces and "id": "a b", become "id":"a b", with the
  // space in the value kept. Line breaks fall away because `at` steps over them, and none can be
  // inside a string.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    while (at < end && text[at] == ' ') ++at;
    // A line may also start with a string that is an array's element. Only a key is followed by a
    // colon and a space, so that pair decides whether a space is dropped.
    const std::size_t key_end = at < end && text[at] == '"' ? string_token_end(text, at) : std::string_view::npos;
    if (key_end != std::string_view::npos && text.compare(key_end, 2, ": ") == 0) {
      // Copies the key and its colon, then moves past the one space after it.
      out.append(text.substr(at, key_end + 1 - at));
      at = key_end + 2;
    }
    out.append(text.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace

std::string render_compact(const DocumentSnapshot& snapshot) {
  // A text that is not JSON has no tokens to rely on, so it is given out unchanged.
  if (snapshot.form == storage::JsonForm::not_json) return render(snapshot);
  std::string text;
  const auto append = snapshot.form == storage::JsonForm::stringified ? append_compact_stringified : append_compact;
  // A verbatim document did not have the expected layout, so it goes through the general walk and
  // not the line-by-line one, whatever its form says.
  if (snapshot.verbatim) {
    text.reserve(snapshot.verbatim->size());
    append_compact(text, *snapshot.verbatim);
    return text;
  }
  // An upper bound for one allocation: the outer braces, then per member its key, colon, comma and
  // value or brackets, then each element with a comma. Compacting only removes characters, so the
  // stored sizes are enough.
  std::size_t size = 2;
  for (const auto& member : snapshot.members) {
    size += member.key_text.size() + 2 + (member.value ? member.value->size() : 2);
    for (const auto& element : member.elements) size += element->size() + 1;
  }
  text.reserve(size);
  text += '{';
  for (std::size_t index = 0; index < snapshot.members.size(); ++index) {
    const auto& member = snapshot.members[index];
    if (index > 0) text += ',';
    text += member.key_text;
    text += ':';
    if (!member.is_list) {
      append(text, *member.value);
      continue;
    }
    text += '[';
    for (std::size_t element = 0; element < member.elements.size(); ++element) {
      if (element > 0) text += ',';
      append(text, *member.elements[element]);
    }
    text += ']';
  }
  text += '}';
  return text;
}

namespace {

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && storage::is_json_space(text[at])) ++at;
  return at;
}

// Just past the string token at `at`, or the text's end when it is not closed.
std::size_t string_end(std::string_view text, std::size_t at) {
  const std::size_t end = string_token_end(text, at);
  return end == std::string_view::npos ? text.size() : end;
}

// The end of the JSON value starting at `at` in a text known to be JSON.
std::size_t skip_value(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return string_end(text, at);
  // Numbers, true, false and null have no closing mark; they end at the comma, bracket or space
  // that follows.
  if (text[at] != '{' && text[at] != '[') {
    while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' &&
           !storage::is_json_space(text[at]))
      ++at;
    return at;
  }
  // Counts both kinds of bracket together, which is enough in valid JSON, where they pair up.
  // Strings are stepped over whole, so a bracket inside one does not count. {"a":[1]} goes 1, 2,
  // 1, 0 and ends just past the last brace.
  std::size_t depth = 0;
  for (std::size_t index = at; index < text.size();) {
    const char c = text[index];
    if (c == '"') {
      index = string_end(text, index);
      continue;
    }
    if (c == '{' || c == '[')
      ++depth;
    else if ((c == '}' || c == ']') && --depth == 0)
      return index + 1;
    ++index;
  }
  return text.size();
}

// Reads the value texts of the top-level members `keys` of a JSON object into `values`
// (left empty where absent; a repeated key keeps its last value, as JSON.parse does).
// Keys are matched by their raw text, so false (nothing to trust) when a key holds an
// escape, whose raw text would not be the key it names.
bool read_members(std::string_view object, const std::vector<std::string_view>& keys,
                  std::vector<std::string_view>& values) {
  // Callers reuse one vector for many elements, so the values of the previous element are cleared
  // first.
  values.assign(keys.size(), {});
  std::size_t at = skip_space(object, 0);
  if (at >= object.size() || object[at] != '{') return false;
  at = skip_space(object, at + 1);
  if (at < object.size() && object[at] == '}') return true;
  for (;;) {
    if (at >= object.size() || object[at] != '"') return false;
    const std::size_t key_end = string_end(object, at);
    // `key_end` is past the closing quote, hence the 2: for "id" at 0 it is 4, and the key is the
    // two characters from 1.
    const std::string_view key = object.substr(at + 1, key_end - at - 2);
    if (key.find('\\') != std::string_view::npos) return false;
    at = skip_space(object, key_end);
    if (at >= object.size() || object[at] != ':') return false;
    const std::size_t value = skip_space(object, at + 1);
    const std::size_t value_end_at = skip_value(object, value);
    for (std::size_t index = 0; index < keys.size(); ++index) {
      if (key == keys[index]) values[index] = object.substr(value, value_end_at - value);
    }
    at = skip_space(object, value_end_at);
    if (at >= object.size()) return false;
    if (object[at] == '}') return true;
    if (object[at] != ',') return false;
    at = skip_space(object, at + 1);
  }
}

// The same for an element laid out as JSON.stringify(value, null, 2) lays out a list's
// element: its top-level members, and nothing else, are the lines that begin with
// exactly six spaces and a quote, a key spelt plainly, ": " and a value whose first
// line ends the line (with a comma but for the last). A search per line beats a walk
// through every byte.
void read_stringified_members(std::string_view element, const std::vector<std::string_view>& keys,
                              std::vector<std::string_view>& values) {
  values.assign(keys.size(), {});
  constexpr std::string_view member_start = "\n      \"";
  for (std::size_t at = element.find(member_start); at != std::string_view::npos;
       at = element.find(member_start, at + 1)) {
    // The marker ends with the key's opening quote, so this is the quote's position. In an element
    // that starts with a brace, a line break and "id": "a", the match is at 1, the key at 8, its
    // end at 12 and the value at 14.
    const std::size_t key = at + member_start.size() - 1;
    const std::size_t key_end = string_token_end(element, key);
    if (key_end == std::string_view::npos) continue;
    const std::size_t value = key_end + 2;
    // Members of an element stand at six spaces, so a value spread over lines ends at its bracket
    // with six spaces before it.
    std::size_t end = value_end(element, value, 6);
    if (end == std::string_view::npos) end = line_end(element, value);
    for (std::size_t index = 0; index < keys.size(); ++index) {
      if (element.substr(key + 1, key_end - key - 2) == keys[index]) values[index] = element.substr(value, end - value);
    }
  }
}

// Below this many records a thread costs more than it saves.
constexpr std::size_t kSmallestPart = 8192;

constexpr std::size_t kMonthLength = 7;  // "YYYY-MM"

// Whether a date's value text, read plainly, is of a month before `recent_from`; anything unclear is recent.
bool is_older_date(std::string_view date, std::string_view recent_from) {
  // Compares the month as text, which for this fixed-width form is the order of time: "2024-03-15"
  // gives 2024-03, which is before 2024-04. A value too short to hold a quote, a month and one
  // more character is not older.
  if (date.size() < kMonthLength + 2 || date.front() != '"') return false;
  const std::string_view month = date.substr(1, kMonthLength);
  return month.find_first_of("\\\"") == std::string_view::npos && month < recent_from;
}

}  // namespace

bool is_month_key(std::string_view text) {
  const auto digits = [text](std::size_t from, std::size_t count) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  // The length is tested first, as the digit checks read fixed positions without a bound of their
  // own. Only the shape is checked.
  return text.size() == kMonthLength && digits(0, 4) && text[4] == '-' && digits(5, 2);
}

// Moves the elements dated before `recent.from` out of the named list and returns them, leaving
// the others in the snapshot. nullopt means there was no such list or nothing to go by, and the
// snapshot is unchanged; an empty vector means the list was found and holds nothing older.
std::optional<std::vector<SharedText>> take_older(DocumentSnapshot& snapshot, const RecentPart& recent) {
  if (snapshot.verbatim || snapshot.form == storage::JsonForm::not_json || !is_month_key(recent.from))
    return std::nullopt;
  // Snapshots carry keys only as JSON text, so the name is quoted to be compared with them.
  const std::string key_text = json_quoted(recent.list);
  for (auto& member : snapshot.members) {
    if (!member.is_list || member.key_text != key_text) continue;
    const std::vector<std::string_view> keys = {recent.date_key};
    const bool stringified = snapshot.form == storage::JsonForm::stringified;
    // One char per element and not vector<bool>: the parts may run on several threads, and packed
    // bits would have neighbouring elements share a byte that two threads write.
    std::vector<char> is_older(member.elements.size());
    storage::in_parts(member.elements.size(), kSmallestPart, [&](std::size_t from, std::size_t to, std::size_t) {
      std::vector<std::string_view> values;
      for (std::size_t index = from; index < to; ++index) {
        const std::string_view element = *member.elements[index];
        const bool read =
            stringified ? (read_stringified_members(element, keys, values), true) : read_members(element, keys, values);
        // An element that could not be read, or has no such date, stays among the recent ones, so
        // doubt never takes an element out of the list.
        is_older[index] = read && is_older_date(values[0], recent.from);
      }
    });
    // Both halves keep the order of the list.
    std::vector<SharedText> kept;
    std::vector<SharedText> older;
    for (std::size_t index = 0; index < member.elements.size(); ++index) {
      (is_older[index] ? older : kept).push_back(std::move(member.elements[index]));
    }
    member.elements = std::move(kept);
    return older;
  }
  return std::nullopt;
}

// Turns elements into columns, one array per field: two elements and the fields id and date give
// {"id":["a","b"],"date":["2024-01-05",null]}. Position n of each array belongs to element n.
std::string render_fields(const std::vector<SharedText>& elements, const std::vector<std::string>& fields,
                          storage::JsonForm form) {
  const std::vector<std::string_view> keys(fields.begin(), fields.end());
  // Each part's columns, joined in order afterwards.
  std::vector<std::vector<std::string>> columns(storage::kMostParts, std::vector<std::string>(fields.size()));
  const std::size_t parts =
      storage::in_parts(elements.size(), kSmallestPart, [&](std::size_t from, std::size_t to, std::size_t part) {
        std::vector<std::string_view> values;
        for (std::size_t index = from; index < to; ++index) {
          if (form == storage::JsonForm::stringified)
            read_stringified_members(*elements[index], keys, values);
          else
            read_members(*elements[index], keys, values);
          for (std::size_t field = 0; field < fields.size(); ++field) {
            std::string& column = columns[part][field];
            // Compared with `from`, not 0, so each part's column starts without a comma; the comma
            // between parts is added when they are joined.
            if (index > from) column += ',';
            // No JSON value has an empty text, so empty means absent. Writing null keeps the
            // columns the same length.
            if (values[field].empty())
              column += "null";
            else
              append_compact(column, values[field]);
          }
        }
      });
  std::string text = "{";
  for (std::size_t field = 0; field < fields.size(); ++field) {
    if (field > 0) text += ',';
    text += json_quoted(fields[field]);
    text += ":[";
    bool first = true;
    for (std::size_t part = 0; part < parts; ++part) {
      // A part that had elements wrote at least a null, so an empty column means it had none and
      // must not add a comma. With no elements at all the result is [].
      if (columns[part][field].empty()) continue;
      if (!first) text += ',';
      text += columns[part][field];
      first = false;
    }
    text += ']';
  }
  text += '}';
  return text;
}

// The same number as digest() of the elements' texts joined by commas, without building that text:
// "a" and "bc" digest as "a,bc".
std::uint64_t digest_of(const std::vector<SharedText>& elements) {
  // Digest wants the total length up front, commas included. The empty case stands apart because
  // size() - 1 would wrap around.
  std::size_t length = elements.empty() ? 0 : elements.size() - 1;
  for (const auto& element : elements) length += element->size();
  Digest digest(length);
  for (std::size_t index = 0; index < elements.size(); ++index) {
    if (index > 0) digest.add(",");
    digest.add(*elements[index]);
  }
  return digest.finish();
}

// Splits one list into a snapshot of its own and leaves the other members in `first`. When the
// document is verbatim or has no such list, nothing has been moved out of `snapshot`.
std::optional<PartedSnapshot> part_off(DocumentSnapshot&& snapshot, std::string_view list) {
  if (snapshot.verbatim) return std::nullopt;
  const std::string key_text = json_quoted(list);
  auto& members = snapshot.members;
  const auto found = std::find_if(members.begin(), members.end(), [&key_text](const DocumentSnapshot::Member& member) {
    return member.is_list && member.key_text == key_text;
  });
  if (found == members.end()) return std::nullopt;
  // The list's position among the members is taken before erase(), which makes `found` invalid; it
  // tells where the list belongs.
  PartedSnapshot parted{{}, {}, static_cast<std::size_t>(found - members.begin())};
  parted.later.form = snapshot.form;
  parted.later.members.push_back(std::move(*found));
  members.erase(found);
  parted.first = std::move(snapshot);
  return parted;
}

DocumentText DocumentText::scan(std::string text, storage::JsonForm form) {
  DocumentText document = scan_layout(std::make_shared<const std::string>(std::move(text)));
  document.set_form(form);
  return document;
}

// Reads the top level strictly, character for character. The first departure drops the members
// read so far and keeps the whole text verbatim, so a document is never half split.
DocumentText DocumentText::scan_layout(const std::shared_ptr<const std::string>& whole) {
  DocumentText document;
  const std::string_view text = *whole;
  const auto verbatim = [&whole, text] {
    DocumentText kept;
    kept.verbatim_ = SharedText(whole, text);
    return kept;
  };
  // An empty document has no lines to read; pieces() writes it back as {} too.
  if (text == "{}") return document;
  if (!text.starts_with("{\n") || !text.ends_with("\n}")) return verbatim();
  for (std::size_t at = 2;;) {
    if (text.compare(at, 3, "  \"") != 0) return verbatim();
    const std::size_t key_end = string_token_end(text, at + 2);
    if (key_end == std::string_view::npos || text.compare(key_end, 2, ": ") != 0) return verbatim();
    Member member;
    member.key_text = text.substr(at + 2, key_end - at - 2);
    auto key = decode_string(member.key_text);
    if (!key) return verbatim();
    member.key = std::move(*key);
    const std::size_t start = key_end + 2;
    std::size_t end;
    if (text.compare(start, 2, "[\n") == 0) {
      member.is_list = true;
      for (std::size_t element = start + 2;;) {
        // Exactly four spaces: a fifth would mean another depth than value_end() is asked to look
        // for.
        if (text.compare(element, 4, "    ") != 0 || element + 4 >= text.size() || text[element + 4] == ' ') {
          return verbatim();
        }
        const std::size_t element_end = value_end(text, element + 4, 4);
        if (element_end == std::string_view::npos) return verbatim();
        const std::string_view element_text = text.substr(element + 4, element_end - element - 4);
        member.elements.push_back({element_id(element_text), SharedText(whole, element_text)});
        // After an element comes either a comma and the next line, or the list's closing bracket
        // at two spaces. In the second case `end` is put past those four characters.
        if (text.compare(element_end, 2, ",\n") == 0) {
          element = element_end + 2;
        } else if (text.compare(element_end, 4, "\n  ]") == 0) {
          end = element_end + 4;
          break;
        } else {
          return verbatim();
        }
      }
    } else {
      end = value_end(text, start, 2);
      if (end == std::string_view::npos) return verbatim();
      const std::string_view value = text.substr(start, end - start);
      // An empty list is kept as a list and not as a value, so that list changes can fill it and
      // member changes are refused.
      if (value == "[]")
        member.is_list = true;
      else
        member.value = SharedText(whole, value);
    }
    document.members_.push_back(std::move(member));
    // The text was seen to end in a line break and a brace, so when two characters are left they
    // are those and the document is complete.
    if (text.compare(end, 2, ",\n") == 0) {
      at = end + 2;
    } else if (end + 2 == text.size()) {
      return document;
    } else {
      return verbatim();
    }
  }
}

// Element ids are left out, as rendering needs only the texts. A later apply() assigns new texts
// to the model's members and does not reach into the lists copied here.
DocumentSnapshot DocumentText::snapshot() const {
  DocumentSnapshot snapshot;
  snapshot.verbatim = verbatim_;
  snapshot.form = form_;
  snapshot.members.reserve(members_.size());
  for (const Member& member : members_) {
    DocumentSnapshot::Member& copy = snapshot.members.emplace_back();
    copy.key_text = member.key_text;
    copy.is_list = member.is_list;
    copy.value = member.value;
    copy.elements.reserve(member.elements.size());
    for (const Element& element : member.elements) copy.elements.push_back(element.text);
  }
  return snapshot;
}

struct DocumentText::Undo {
  // Names the step that goes back, not the change made: a removal records reinsert_element, an
  // insertion erase_element. The exception is add_member, which is undone by dropping the last
  // member.
  enum class Kind { set_value, add_member, reinsert_element, erase_element, set_element, set_list } kind;
  // Stays null for add_member. Otherwise it points into members_, which must not reallocate while
  // the batch runs.
  Member* member = nullptr;
  std::size_t index = 0;
  Element element{};
  SharedText value{};
  std::vector<Element> elements{};
};

void DocumentText::roll_back(std::vector<Undo>& undo) {
  // Newest first, because each index holds for the list as it was right after that change.
  // Removing a and then b from [a, b] records index 0 twice; going back, b is put in at 0 and then
  // a at 0, which gives [a, b] again.
  for (auto step = undo.rbegin(); step != undo.rend(); ++step) {
    switch (step->kind) {
      case Undo::Kind::set_value:
        step->member->value = std::move(step->value);
        break;
      case Undo::Kind::add_member:
        // Members added later are already gone by now, so the one to drop is at the back.
        members_.pop_back();
        break;
      case Undo::Kind::reinsert_element:
        step->member->elements.insert(step->member->elements.begin() + static_cast<std::ptrdiff_t>(step->index),
                                      std::move(step->element));
        break;
      case Undo::Kind::erase_element:
        step->member->elements.erase(step->member->elements.begin() + static_cast<std::ptrdiff_t>(step->index));
        break;
      case Undo::Kind::set_element:
        step->member->elements[step->index].text = std::move(step->element.text);
        break;
      case Undo::Kind::set_list:
        step->member->elements = std::move(step->elements);
        break;
    }
  }
  undo.clear();
}

DocumentText::Member* DocumentText::find_member(std::string_view key) {
  for (Member& member : members_) {
    if (member.key == key) return &member;
  }
  return nullptr;
}

// The reference stays good through the batch only because apply() reserved room beforehand. The
// undo step is recorded here, so callers need none for what they put in the new member.
DocumentText::Member& DocumentText::append_member(std::string_view key, bool is_list, std::vector<Undo>& undo) {
  Member& member = members_.emplace_back();
  member.key = std::string(key);
  member.key_text = json_quoted(key);
  member.is_list = is_list;
  undo.push_back({Undo::Kind::add_member});
  return member;
}

// Applies the batch in order, each change seeing the ones before it, and on failure leaves the
// document as it was. A change appends at most one member, so room for changes.size() more is
// enough to keep the pointers in `undo` valid.
Result<void> DocumentText::apply(const std::vector<Change>& changes) {
  if (verbatim_) return refused("the document needs a whole save first");
  std::vector<Undo> undo;
  // Members are only ever appended within one batch; keep their addresses stable.
  members_.reserve(members_.size() + changes.size());
  for (std::size_t index = 0; index < changes.size(); ++index) {
    const Change& change = changes[index];
    auto applied = std::holds_alternative<MemberChange>(change) ? apply_member(std::get<MemberChange>(change), undo)
                                                                : apply_list(std::get<ListChange>(change), undo);
    // The failed change may have done part of its work; those steps are in `undo` as well and go
    // back with the rest.
    if (!applied) {
      roll_back(undo);
      return Failure{"change " + std::to_string(index + 1) + ": " + applied.failure().text, applied.failure().code};
    }
  }
  return {};
}

Result<void> DocumentText::apply_member(const MemberChange& change, std::vector<Undo>& undo) {
  const std::string what = "member " + json_quoted(change.member);
  // Turns away [] too, since arrays are held as lists of elements and not as a single value.
  if (change.text.starts_with('[')) return refused(what + ": an array is changed by a list change");
  if (auto checked = check_text(change.text, 2, what); !checked) return checked;
  Member* member = find_member(change.member);
  if (member != nullptr && member->is_list) return refused(what + " is a list");
  // A new member needs no set_value step: dropping the member on rollback takes its value along.
  if (member == nullptr) {
    append_member(change.member, false, undo).value = SharedText(change.text);
    return {};
  }
  undo.push_back({Undo::Kind::set_value, member, 0, {}, member->value});
  member->value = SharedText(change.text);
  return {};
}

Result<void> DocumentText::apply_list(const ListChange& change, std::vector<Undo>& undo) {
  const std::string what = "list " + json_quoted(change.list);
  Member* member = find_member(change.list);
  if (member != nullptr && !member->is_list) return refused(what + " is not a list");
  // Created before the checks below. If one of them refuses the change, the add_member step
  // removes the list again.
  if (member == nullptr) member = &append_member(change.list, true, undo);
  auto& elements = member->elements;

  if (change.replace) {
    // Holds views of the ids in `change`, which outlives it. Empty ids may repeat, as elements
    // without a text id all have one.
    std::unordered_set<std::string_view> seen;
    std::vector<Element> replacement;
    replacement.reserve(change.replace->size());
    for (const ElementText& element : *change.replace) {
      if (!element.id.empty() && !seen.insert(element.id).second)
        return refused(what + ": duplicate id " + json_quoted(element.id));
      if (auto checked = check_element(element.id, element.text, what); !checked) return checked;
      replacement.push_back({element.id, SharedText(element.text)});
    }
    // The new list is complete and checked by now, so the old one can be moved into the undo step
    // and replaced in one go.
    undo.push_back({Undo::Kind::set_list, member, 0, {}, {}, std::move(elements)});
    elements = std::move(replacement);
    return {};
  }

  // All puts are checked before the list is touched. Unlike in a replacement an id is required,
  // because it decides between changing an element and inserting one.
  std::unordered_set<std::string_view> seen;
  for (const ElementPut& put : change.put) {
    if (put.id.empty()) return refused(what + ": an element put needs an id");
    if (!seen.insert(put.id).second) return refused(what + ": duplicate id " + json_quoted(put.id));
    if (auto checked = check_element(put.id, put.text, what); !checked) return checked;
  }
  // Searched anew for each id, since every removal or insertion shifts the positions after it.
  const auto position_of = [&elements](std::string_view id) -> std::optional<std::size_t> {
    const auto found = std::find_if(elements.begin(), elements.end(), [id](const Element& e) { return e.id == id; });
    if (found == elements.end()) return std::nullopt;
    return static_cast<std::size_t>(found - elements.begin());
  };
  // Removals come first, so the indexes of the puts count in the list without the removed
  // elements. An element is moved by removing and putting its id in one change.
  for (const std::string& id : change.remove) {
    // Elements without an id are stored with "", so an empty id is not looked up; it would hit the
    // first of them.
    const auto position = id.empty() ? std::nullopt : position_of(id);
    if (!position) return refused(what + ": unknown id " + json_quoted(id));
    undo.push_back({Undo::Kind::reinsert_element, member, *position, std::move(elements[*position])});
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(*position));
  }
  std::vector<const ElementPut*> puts;
  for (const ElementPut& put : change.put) puts.push_back(&put);
  // In rising order each insertion lands where it is to stay, as later ones go in at or after it.
  // With [a, b], x at 0 and y at 3, x makes three elements and then 3 is the end; the other way
  // round, 3 would be out of range.
  std::stable_sort(puts.begin(), puts.end(),
                   [](const ElementPut* a, const ElementPut* b) { return a->index < b->index; });
  for (const ElementPut* put : puts) {
    SharedText text(put->text);
    // An id already in the list gets a new text and keeps its place. The index given must be its
    // place at this moment: after x goes in at 0 of [a, b], b has to be put at 2.
    if (const auto position = position_of(put->id)) {
      if (*position != put->index) {
        return refused(what + ": id " + json_quoted(put->id) + " is at index " + std::to_string(*position) + ", not " +
                       std::to_string(put->index));
      }
      // Only the text is kept for undo, as the id stays the same.
      undo.push_back({Undo::Kind::set_element, member, *position, {{}, elements[*position].text}});
      elements[*position].text = std::move(text);
    } else {
      // An index equal to the size is allowed and appends.
      if (put->index > elements.size()) {
        return refused(what + ": index " + std::to_string(put->index) + " is out of range (" +
                       std::to_string(elements.size()) + " elements)");
      }
      elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(put->index), Element{put->id, std::move(text)});
      undo.push_back({Undo::Kind::erase_element, member, put->index});
    }
  }
  return {};
}

namespace {
// 64-bit multiply-rotate over 8-byte words, then a final avalanche.
constexpr std::uint64_t digest_k1 = 0x9E3779B97F4A7C15ull, digest_k2 = 0xC2B2AE3D27D4EB4Full;
}  // namespace

// The length goes into the start value because finish() fills the last word with zeros: "a" and
// "a" followed by a zero byte would otherwise give the same digest. It must be the total size of
// what add() will be given.
Digest::Digest(std::size_t length) : hash_(digest_k1 ^ (length * digest_k2)) {}

// The multiplication carries bits only upwards, so the rotation brings the high ones back down
// before the next word. Each step builds on the last, which makes the digest depend on the order
// of the words.
void Digest::mix(std::uint64_t word) {
  hash_ ^= word * digest_k2;
  hash_ = ((hash_ << 31) | (hash_ >> 33)) * digest_k1;
}

// At most seven bytes wait in pending_ between calls. After "abc", the piece "defghij" gives five
// bytes to complete the word abcdefgh, and "ij" waits for the next call.
void Digest::add(std::string_view piece) {
  // Words run across piece boundaries: the digest depends on the bytes alone.
  while (pending_size_ > 0 && !piece.empty()) {
    pending_[pending_size_++] = static_cast<unsigned char>(piece.front());
    piece.remove_prefix(1);
    if (pending_size_ == 8) {
      std::uint64_t word;
      std::memcpy(&word, pending_, 8);
      mix(word);
      pending_size_ = 0;
    }
  }
  std::size_t at = 0;
  for (; at + 8 <= piece.size(); at += 8) {
    // Copied with memcpy because the piece may start at any address. The word takes the machine's
    // byte order, so digests agree only between machines of the same order.
    std::uint64_t word;
    std::memcpy(&word, piece.data() + at, 8);
    mix(word);
  }
  // pending_ is empty if anything is left here, and fewer than eight bytes remain, so they fit.
  for (; at < piece.size(); ++at) pending_[pending_size_++] = static_cast<unsigned char>(piece[at]);
}

// Packs the waiting bytes with the first one lowest: "ij", 0x69 and 0x6A, gives 0x6A69. The shifts
// and multiplications then spread each bit over the whole result. The state is not changed, so
// calling it again gives the same number.
std::uint64_t Digest::finish() const {
  std::uint64_t tail = 0;
  for (std::size_t index = 0; index < pending_size_; ++index) {
    tail |= static_cast<std::uint64_t>(pending_[index]) << (8 * index);
  }
  std::uint64_t hash = hash_ ^ (tail * digest_k2);
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  hash ^= hash >> 33;
  return hash;
}

std::uint64_t digest(std::string_view bytes) {
  Digest running(bytes.size());
  running.add(bytes);
  return running.finish();
}

}  // namespace zembra::host::documents
