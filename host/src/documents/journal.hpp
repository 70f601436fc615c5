// The change journal beside a document (zembra_data.journal): entries appended
// one after another, each
//   "zembra-journal <base> <length> <check>\n" PAYLOAD "\n"
// where <base> is the digest of the whole document the entry applies to, <length>
// the payload's byte count and <check> the payload's digest (hex). An entry cut
// short by a crash, or one written for another document, is recognised and left
// out; every complete entry before or after it still counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::host::documents {

inline constexpr std::string_view journal_file_name = "zembra_data.journal";

std::string encode_entry(std::uint64_t base, std::string_view payload);

struct JournalContents {
  std::vector<std::string> payloads;  // complete entries for `base`, in order
  std::vector<std::string> notes;     // one line per entry left out, for the log
};

JournalContents read_journal(std::string_view bytes, std::uint64_t base);

}  // namespace zembra::host::documents
