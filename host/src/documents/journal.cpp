/*
 * Frames payloads as journal entries and reads them back, keeping the ones that belong to a given
 * document text. Each entry names the digest of its base, then its payload's length and checksum.
 * Reading walks the entries from the front: damaged framing ends the walk, while a bad checksum or
 * another base drops just that entry. Each dropped entry or tail leaves a note beside the payloads
 * kept.
 */
#include "documents/journal.hpp"

#include <charconv>
#include <cstdio>

#include "documents/document_text.hpp"

namespace zembra::host::documents {
namespace {

constexpr std::string_view entry_marker = "zembra-journal ";

// Sixteen zero-padded digits and the terminating null fill the 17 bytes.
std::string hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Takes one number and at most one following space off the front of `fields`, so successive calls
// read successive fields.
bool read_number(std::string_view& fields, int base, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(fields.data(), fields.data() + fields.size(), value, base);
  if (error != std::errc{} || end == fields.data()) return false;
  fields.remove_prefix(static_cast<std::size_t>(end - fields.data()));
  if (!fields.empty() && fields.front() == ' ') fields.remove_prefix(1);
  return true;
}

}  // namespace

// With base 42 and payload "[]" the header is "zembra-journal 000000000000002a 2 " and the
// checksum; the length lets a payload contain line breaks.
std::string encode_entry(std::uint64_t base, std::string_view payload) {
  std::string entry(entry_marker);
  entry += hex(base) + ' ' + std::to_string(payload.size()) + ' ' + hex(digest(payload)) + '\n';
  entry += payload;
  entry += '\n';
  return entry;
}

JournalContents read_journal(std::string_view bytes, std::uint64_t base) {
  JournalContents contents;
  std::size_t at = 0;
  for (int number = 1; at < bytes.size(); ++number) {
    const std::string where = "journal entry " + std::to_string(number) + " at byte " + std::to_string(at);
    const std::size_t header_end = bytes.find('\n', at);
    std::string_view fields =
        bytes.substr(at, header_end == std::string_view::npos ? bytes.size() - at : header_end - at);
    std::uint64_t entry_base = 0, length = 0, check = 0;
    const bool has_marker = fields.starts_with(entry_marker);
    if (has_marker) fields.remove_prefix(entry_marker.size());
    const bool header_read = has_marker && header_end != std::string_view::npos &&
                             read_number(fields, 16, entry_base) && read_number(fields, 10, length) &&
                             read_number(fields, 16, check) && fields.empty();
    if (!header_read) {
      // A header is written in one piece with its payload, so this is where a
      // crash cut the journal, or the bytes are not a journal at all.
      contents.notes.push_back(where + " is cut short or damaged; it and what follows are dropped");
      break;
    }
    const std::size_t payload_start = header_end + 1;
    // Comparing `length` with the bytes left comes first, so a huge value cannot overflow the sums
    // after it.
    if (length > bytes.size() - payload_start || payload_start + length >= bytes.size() ||
        bytes[payload_start + length] != '\n') {
      contents.notes.push_back(where + " is cut short; dropped");
      break;
    }
    const std::string_view payload = bytes.substr(payload_start, length);
    // Moves on before the checks below, so a skipped entry does not stop the walk.
    at = payload_start + length + 1;
    if (digest(payload) != check) {
      contents.notes.push_back(where + " fails its checksum; skipped");
    } else if (entry_base != base) {
      contents.notes.push_back(where + " belongs to another version of the document; ignored");
    } else {
      contents.payloads.emplace_back(payload);
    }
  }
  return contents;
}

}  // namespace zembra::host::documents
