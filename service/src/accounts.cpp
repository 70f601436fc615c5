/*
 * Brings e-mail addresses into one comparable form and decides whether a password may be chosen.
 * Both paths first check that the text is UTF-8 and then fold it with ICU, so spellings that
 * differ only in case or in compatibility characters compare equal. An address is returned in its
 * folded form, while a password is folded only for the lookup and never handed back. The set of
 * common passwords is built on first use and only read after that.
 */
#include "accounts.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <unordered_set>

namespace zembra::service::accounts {
namespace {

// Counted in bytes of the folded address. The raw text may be four times as long, 1016 bytes,
// since folding can shorten it.
constexpr std::size_t max_email_length = 254;

// The result points into the caller's text and lives no longer than it. For " a@b " the first kept
// index is 1 and the last 3, so three characters remain. Text of nothing but blanks gives an empty
// view.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Reads the length of each character from the top bits of its first byte: 0xC3 shifted right by 5
// is 6, so two bytes. A stray continuation byte such as 0x80 matches no pattern and fails. Only
// this structure is checked, not the code points.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    // Must come before the inner loop, which would otherwise read past the end of a character cut
    // short.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Full-width "ＡＢ" and plain "AB" both become "ab". ICU reports errors through `status` and does
// not throw, hence the two checks. The normalizer is a shared instance owned by ICU and must not
// be deleted. Callers check for valid UTF-8 and limit the length first, which also keeps the cast
// to int32_t in range.
std::string folded(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode normalisation unavailable");
  const icu::UnicodeString normal = normalizer->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode normalisation failed");
  std::string result;
  normal.toUTF8String(result);
  return result;
}

// Equal first and last positions mean exactly one @, and both sides of it must be non-empty. The
// lambda takes unsigned char because isspace and iscntrl are undefined for negative values.
bool plausible_email(std::string_view email) {
  const auto at = email.find('@');
  const bool has_space =
      std::any_of(email.begin(), email.end(), [](unsigned char c) { return std::isspace(c) || std::iscntrl(c); });
  return !has_space && email.size() <= max_email_length && at != std::string_view::npos && at > 0 &&
         at == email.rfind('@') && at + 1 < email.size();
}

// The list people pick most, built from the patterns they come from: words and names with digits or
// years after them, runs along the keyboard, repeated and counted digits. Only entries long enough to
// pass the length rule matter.
std::unordered_set<std::string> build_common_passwords() {
  // New entries here and in the runs must be written in folded form, lower case included, because
  // the lookup compares folded text.
  constexpr std::string_view words[] = {
      "password",      "passw0rd", "p@ssword", "qwerty",     "letmein",   "welcome",  "iloveyou", "admin",
      "administrator", "monkey",   "dragon",   "master",     "shadow",    "sunshine", "princess", "football",
      "baseball",      "soccer",   "hockey",   "basketball", "superman",  "batman",   "trustno1", "whatever",
      "freedom",       "starwars", "pokemon",  "computer",   "internet",  "secret",   "default",  "changeme",
      "login",         "access",   "hello",    "charlie",    "michael",   "jennifer", "jordan",   "hunter",
      "thomas",        "daniel",   "andrew",   "jessica",    "ashley",    "nicole",   "matthew",  "robert",
      "william",       "anthony",  "joshua",   "maggie",     "summer",    "winter",   "spring",   "autumn",
      "flower",        "orange",   "banana",   "cookie",     "chocolate", "cheese",   "purple",   "silver",
      "golden",        "killer",   "ginger",   "pepper",     "buster",    "tigger",   "family",   "friends",
      "forever",       "lovely",   "loveme",   "angel",      "blessed",   "jesus",    "samsung",  "google",
      "facebook",      "apple",    "mustang",  "ferrari",    "corvette",  "harley",   "yankees",  "liverpool",
      "arsenal",       "chelsea",  "zembra",   "money",      "finance",   "budget"};
  constexpr std::string_view suffixes[] = {"",   "1",    "12", "123", "1234", "12345", "123456", "!",
                                           "1!", "123!", "01", "007", "69",   "99",    "11",     "22",
                                           "00", "2",    "7",  "13",  "21",   "777",   "@123",   "#1"};
  constexpr std::string_view runs[] = {"qwertyuiop", "asdfghjkl",  "zxcvbnm",    "1qaz2wsx3edc", "qazwsxedc",
                                       "1q2w3e4r5t", "q1w2e3r4t5", "zaq12wsx",   "!qaz2wsx",     "qwer1234",
                                       "asdf1234",   "1234qwer",   "abcd1234",   "abc12345",     "aa123456",
                                       "a1b2c3d4",   "1234567890", "0987654321", "ytrewq",       "йцукенгшщз"};

  std::unordered_set<std::string> list;
  // "admin" yields "admin123", "admin1950" and "adminadmin", and also "admin12", which the erase
  // at the end drops as too short.
  for (std::string_view word : words) {
    for (std::string_view suffix : suffixes) list.insert(std::string(word) + std::string(suffix));
    for (int year = 1950; year <= 2030; ++year) list.insert(std::string(word) + std::to_string(year));
    list.insert(std::string(word) + std::string(word));
  }
  for (std::string_view run : runs) {
    // Adds each beginning of the run that is long enough: with a minimum of 8, "qwertyuiop" gives
    // its first 8, 9 and 10 characters. A run below the minimum skips this loop.
    for (std::size_t length = min_password_length; length <= run.size(); ++length) {
      list.insert(std::string(run.substr(0, length)));
    }
    list.insert(std::string(run) + "1");
  }
  // 11111111 … 99999999 and 12345678 … 123456789…, 87654321, and their lengths up to twelve.
  for (char digit = '0'; digit <= '9'; ++digit) {
    for (std::size_t length = min_password_length; length <= 12; ++length) list.insert(std::string(length, digit));
  }
  const std::string counting = "123456789012";
  for (std::size_t length = min_password_length; length <= counting.size(); ++length) {
    list.insert(counting.substr(0, length));
    std::string down = counting.substr(0, length);
    std::reverse(down.begin(), down.end());
    list.insert(down);
  }
  for (const char* pair : {"12121212", "11223344", "12344321", "13131313", "69696969", "01012000", "11111111a"}) {
    list.insert(pair);
  }
  std::erase_if(list, [](const std::string& entry) { return entry.size() < min_password_length; });
  return list;
}

}  // namespace

// The limit and the UTF-8 check come before folding, which needs both. The shape is judged
// afterwards, on the text that will be returned. Each kind of rejection gives nullopt.
std::optional<std::string> normalised_email(std::string_view text) {
  const std::string_view candidate = trimmed(text);
  if (candidate.empty() || candidate.size() > 4 * max_email_length || !valid_utf8(candidate)) return std::nullopt;
  std::string email = folded(candidate);
  if (!plausible_email(email)) return std::nullopt;
  return email;
}

// "PassWord123" folds to "password123" and is found. False means only "not on the list", which is
// also the answer for malformed UTF-8 and for more than 64 bytes. The static is initialised once,
// even with several threads calling.
bool is_common_password(std::string_view password) {
  static const std::unordered_set<std::string> list = build_common_passwords();
  if (!valid_utf8(password) || password.size() > 64) return false;
  return list.contains(folded(password));
}

// Gives the first rule broken, or nullopt for an acceptable password. The length tests come first,
// so the list is consulted only for passwords within the limits.
std::optional<std::string> password_problem(std::string_view password) {
  if (password.size() < min_password_length) return "The password needs at least 8 characters.";
  if (password.size() > max_password_length) return "The password can have at most 1024 characters.";
  if (is_common_password(password)) return "This password is one of the most common ones. Choose another.";
  return std::nullopt;
}

}  // namespace zembra::service::accounts
