#include "storage/json_check.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zembra::host::storage {
namespace {

constexpr std::uint64_t every_byte(std::uint8_t byte) { return 0x0101010101010101ULL * byte; }

// How many of eight bytes (read little-endian) go before the first that ends a
// string's plain run: a quote, a backslash or a control character. The classic
// tests for a zero byte and for a byte below n mark the first such byte exactly.
unsigned plain_run(std::uint64_t eight) {
  constexpr std::uint64_t high = every_byte(0x80);
  const auto zero_bytes = [](std::uint64_t word) { return (word - every_byte(1)) & ~word & high; };
  const std::uint64_t marks = ((eight - every_byte(0x20)) & ~eight & high) | zero_bytes(eight ^ every_byte('"')) |
                              zero_bytes(eight ^ every_byte('\\'));
  return marks == 0 ? 8 : static_cast<unsigned>(std::countr_zero(marks)) / 8;
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  // Cleared by the first space, escape or number put otherwise than JSON.stringify puts it.
  bool stringified = true;
  // What a document may not hold (DocumentFault), noted on the way.
  std::size_t longest_string = 0;
  bool number_out_of_range = false;

  bool done() const { return at_ == end_; }
  char peek() const { return at_ < end_ ? *at_ : '\0'; }
  bool take(char expected) {
    if (at_ == end_ || *at_ != expected) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < end_ && is_json_space(*at_)) ++at_;
  }

  // Skips white space and answers it.
  std::string_view space() {
    const char* start = at_;
    skip_space();
    return {start, static_cast<std::size_t>(at_ - start)};
  }
  void expect(std::string_view space, std::string_view stringify_space) {
    if (space != stringify_space) stringified = false;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool number() {
    const char* start = at_;
    bool exponent = false;
    if (!number_token(exponent)) return false;
    const std::string_view token(start, static_cast<std::size_t>(at_ - start));
    if (stringified && !is_javascript_number_text(token)) stringified = false;
    // Only an exponent or over 300 digits can pass the largest double.
    if ((exponent || token.size() > 300) && overflows_double(token)) number_out_of_range = true;
    return true;
  }

  bool number_token(bool& exponent) {
    take('-');
    if (take('0')) {
      // no further digits after a leading zero
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      exponent = true;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool string() {
    const char* start = at_;
    if (!string_token()) return false;
    longest_string = std::max(longest_string, static_cast<std::size_t>(at_ - start) - 2);
    return true;
  }

 private:
  static bool overflows_double(std::string_view token) {
    const std::string text(token);
    return std::isinf(std::strtod(text.c_str(), nullptr));
  }

  bool string_token() {
    if (!take('"')) return false;
    while (at_ < end_) {
      // Most of a document's bytes are plain text inside strings: eight at a time.
      for (std::uint64_t eight = 0; end_ - at_ >= 8;) {
        std::memcpy(&eight, at_, sizeof eight);
        const unsigned plain = plain_run(eight);
        at_ += plain;
        if (plain < 8) break;
      }
      if (at_ == end_) break;
      const auto byte = static_cast<unsigned char>(*at_++);
      if (byte == '"') return true;
      if (byte < 0x20) return false;
      if (byte == '\\' && !escape()) return false;
    }
    return false;
  }

  bool digits() {
    const char* start = at_;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    return at_ > start;
  }

  // Four hex digits after \u, or -1.
  long hex4() {
    if (end_ - at_ < 4) return -1;
    long value = 0;
    for (int index = 0; index < 4; ++index) {
      const char c = *at_++;
      value *= 16;
      if (c >= '0' && c <= '9')
        value += c - '0';
      else if (c >= 'a' && c <= 'f')
        value += c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        value += c - 'A' + 10;
      else
        return -1;
    }
    return value;
  }

  // After a backslash.
  bool escape() {
    if (at_ == end_) return false;
    switch (*at_++) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case '/':
        stringified = false;
        return true;
      case 'u': {
        const char* digits = at_;
        const long unit = hex4();
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        // JSON.stringify spells with \u only control characters without a short escape, in lower case.
        const bool short_escape = unit == 0x08 || unit == 0x09 || unit == 0x0A || unit == 0x0C || unit == 0x0D;
        if (unit >= 0x20 || short_escape ||
            std::string_view(digits, 4).find_first_of("ABCDEF") != std::string_view::npos) {
          stringified = false;
        }
        if (unit < 0xD800 || unit > 0xDBFF) return true;
        if (!take('\\') || !take('u')) return false;
        const long low = hex4();
        return low >= 0xDC00 && low <= 0xDFFF;
      }
      default:
        return false;
    }
  }

  const char* at_;
  const char* end_;
};

// The white space JSON.stringify(value, null, 2) puts before a line at `depth`.
std::string_view line_break(std::size_t depth) {
  static const std::string breaks = "\n" + std::string(2 * 64, ' ');
  if (1 + 2 * depth > breaks.size()) return "\n?";  // deeper than any document: never matches
  return std::string_view(breaks).substr(0, 1 + 2 * depth);
}

// An object member's key and colon; the cursor is at the key.
bool member_key(Cursor& cursor) {
  if (!cursor.string()) return false;
  cursor.expect(cursor.space(), "");
  return cursor.take(':');
}

// Writes the significant digits of `value` (finite, not zero) and the exponent n
// with value = 0.DIGITS x 10^n, shortest to read back the same.
void shortest_digits(double value, std::string& digits, int& n) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const std::string_view scientific(text, static_cast<std::size_t>(written.ptr - text));
  const std::size_t e = scientific.find('e');
  digits.clear();
  for (const char c : scientific.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e + 1);
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);
  n = exponent + 1;
}

// Most numbers in a document are amounts written plainly with a few digits: up to 15
// significant digits read back as written, so they are JavaScript's spelling unless
// they carry what it drops. Empty when the answer needs the exact rule.
std::optional<bool> plain_number_spelling(std::string_view token) {
  const bool negative = token.starts_with('-');
  const std::string_view unsigned_token = token.substr(negative ? 1 : 0);
  if (unsigned_token.find_first_of("eE") != std::string_view::npos) return std::nullopt;
  const std::size_t point = unsigned_token.find('.');
  const std::string_view whole = unsigned_token.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : unsigned_token.substr(point + 1);
  if (point != std::string_view::npos && fraction.back() == '0') return false;  // 1.50, 3565.0
  if (whole == "0") {
    if (fraction.empty()) return !negative;  // -0 is written 0
    const std::size_t zeros = fraction.find_first_not_of('0');
    if (zeros >= 6) return std::nullopt;  // from 1e-7 down JavaScript writes an exponent
    return fraction.size() - zeros <= 15 ? std::optional<bool>(true) : std::nullopt;
  }
  return whole.size() + fraction.size() <= 15 ? std::optional<bool>(true) : std::nullopt;
}

}  // namespace

bool is_javascript_number_text(std::string_view token) {
  if (const auto plain = plain_number_spelling(token)) return *plain;
  double value = 0;
  const auto read = std::from_chars(token.data(), token.data() + token.size(), value);
  if (read.ec != std::errc() || read.ptr != token.data() + token.size()) return false;  // out of range
  if (value == 0) return token == "0";                                                  // JavaScript writes -0 as 0
  std::string digits;
  int n = 0;
  shortest_digits(value < 0 ? -value : value, digits, n);
  const int k = static_cast<int>(digits.size());
  std::string spelt = value < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    spelt += digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    spelt += digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    spelt += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    spelt += digits.substr(0, 1);
    if (k > 1) spelt += "." + digits.substr(1);
    spelt += (n - 1 >= 0 ? "e+" : "e-") + std::to_string(n - 1 >= 0 ? n - 1 : 1 - n);
  }
  return spelt == token;
}

JsonForm json_form(std::string_view text) { return check_document(text).form; }

std::string_view document_fault_name(DocumentFault fault) {
  switch (fault) {
    case DocumentFault::none:
      return "none";
    case DocumentFault::not_json:
      return "not_json";
    case DocumentFault::not_object:
      return "not_object";
    case DocumentFault::too_deep:
      return "too_deep";
    case DocumentFault::number_out_of_range:
      return "number_out_of_range";
    case DocumentFault::string_too_long:
      return "string_too_long";
  }
  return "none";
}

DocumentCheck check_document(std::string_view text) {
  Cursor cursor(text);
  std::vector<char> open;  // the closing character of each container we are in
  std::size_t deepest = 0;
  bool object = false;
  const auto not_json = DocumentCheck{JsonForm::not_json, DocumentFault::not_json};
  std::string_view before_value = "";
  for (;;) {
    // A value.
    cursor.expect(cursor.space(), before_value);
    switch (cursor.peek()) {
      case '{':
      case '[': {
        const char closing = cursor.peek() == '{' ? '}' : ']';
        if (open.empty()) object = closing == '}';
        cursor.take(cursor.peek());
        const std::string_view inside = cursor.space();
        if (cursor.take(closing)) {
          cursor.expect(inside, "");
          break;
        }
        cursor.expect(inside, line_break(open.size() + 1));
        if (closing == '}' && !member_key(cursor)) return not_json;
        open.push_back(closing);
        deepest = std::max(deepest, open.size());
        before_value = closing == '}' ? " " : "";
        continue;
      }
      case '"':
        if (!cursor.string()) return not_json;
        break;
      case 't':
        if (!cursor.literal("true")) return not_json;
        break;
      case 'f':
        if (!cursor.literal("false")) return not_json;
        break;
      case 'n':
        if (!cursor.literal("null")) return not_json;
        break;
      default:
        if (!cursor.number()) return not_json;
    }
    // What follows a value: closings, then a comma or the end.
    for (;;) {
      const std::string_view after = cursor.space();
      if (open.empty()) {
        if (!cursor.done()) return not_json;
        cursor.expect(after, "");
        const JsonForm form = cursor.stringified ? JsonForm::stringified : JsonForm::json;
        if (!object) return {form, DocumentFault::not_object};
        if (deepest > deepest_document_value) return {form, DocumentFault::too_deep};
        if (cursor.number_out_of_range) return {form, DocumentFault::number_out_of_range};
        if (cursor.longest_string > longest_document_string) return {form, DocumentFault::string_too_long};
        return {form, DocumentFault::none};
      }
      if (cursor.take(open.back())) {
        cursor.expect(after, line_break(open.size() - 1));
        open.pop_back();
        continue;
      }
      if (!cursor.take(',')) return not_json;
      cursor.expect(after, "");
      if (open.back() == '}') {
        cursor.expect(cursor.space(), line_break(open.size()));
        if (!member_key(cursor)) return not_json;
        before_value = " ";
      } else {
        before_value = line_break(open.size());
      }
      break;
    }
  }
}

}  // namespace zembra::host::storage
