#include "storage/json_check.hpp"

#include <vector>

namespace zembra::host::storage {
namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool done() const { return at_ == end_; }
  char peek() const { return at_ < end_ ? *at_ : '\0'; }
  bool take(char expected) {
    if (at_ == end_ || *at_ != expected) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool number() {
    take('-');
    if (take('0')) {
      // no further digits after a leading zero
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool string() {
    if (!take('"')) return false;
    while (at_ < end_) {
      const auto byte = static_cast<unsigned char>(*at_++);
      if (byte == '"') return true;
      if (byte < 0x20) return false;
      if (byte == '\\' && !escape()) return false;
    }
    return false;
  }

 private:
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
      if (c >= '0' && c <= '9') value += c - '0';
      else if (c >= 'a' && c <= 'f') value += c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value += c - 'A' + 10;
      else return -1;
    }
    return value;
  }

  // After a backslash.
  bool escape() {
    if (at_ == end_) return false;
    switch (*at_++) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        return true;
      case 'u': {
        const long unit = hex4();
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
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

// An object member's key and colon; the cursor is past the opening brace or comma.
bool member_key(Cursor& cursor) {
  cursor.skip_space();
  if (!cursor.string()) return false;
  cursor.skip_space();
  return cursor.take(':');
}

}  // namespace

bool is_json(std::string_view text) {
  Cursor cursor(text);
  std::vector<char> open;  // the closing character of each container we are in
  for (;;) {
    // A value.
    cursor.skip_space();
    switch (cursor.peek()) {
      case '{':
        cursor.take('{');
        cursor.skip_space();
        if (cursor.take('}')) break;
        if (!member_key(cursor)) return false;
        open.push_back('}');
        continue;
      case '[':
        cursor.take('[');
        cursor.skip_space();
        if (cursor.take(']')) break;
        open.push_back(']');
        continue;
      case '"':
        if (!cursor.string()) return false;
        break;
      case 't':
        if (!cursor.literal("true")) return false;
        break;
      case 'f':
        if (!cursor.literal("false")) return false;
        break;
      case 'n':
        if (!cursor.literal("null")) return false;
        break;
      default:
        if (!cursor.number()) return false;
    }
    // What follows a value: closings, then a comma or the end.
    for (;;) {
      cursor.skip_space();
      if (open.empty()) return cursor.done();
      if (cursor.take(open.back())) {
        open.pop_back();
        continue;
      }
      if (!cursor.take(',')) return false;
      if (open.back() == '}' && !member_key(cursor)) return false;
      break;
    }
  }
}

}  // namespace zembra::host::storage
