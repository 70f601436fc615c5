#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zembra::service::accounts {

inline constexpr std::size_t min_password_length = 8;
inline constexpr std::size_t max_password_length = 1024;

// The one spelling of an e-mail address under which its account is kept: Unicode compatibility
// form with case folded (so "Ann@Example.com" and its full-width or decomposed spellings are one
// account), surrounding blanks dropped. Nothing when it is not plausibly an address.
std::optional<std::string> normalised_email(std::string_view text);

// Why a new password is not acceptable, or nothing: its length, or being one of the passwords
// people pick most.
std::optional<std::string> password_problem(std::string_view password);

bool is_common_password(std::string_view password);

}  // namespace zembra::service::accounts
