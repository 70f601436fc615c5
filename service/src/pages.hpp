#pragma once

#include <span>
#include <string>
#include <string_view>

#include "zembra/service/service.hpp"

namespace zembra::service::pages {

std::string product();

struct SignInForm {
  std::string_view session_id;
  std::string_view challenge;
  std::string_view form_token;  // one-time, tied to the browser's cookie
  std::string_view email;       // kept after a failed attempt
  std::string_view name;
  std::string_view error;                       // empty: none
  std::span<const IdentityProvider> providers;  // offered beside the e-mail form
};
std::string sign_in(const SignInForm& form);
std::string signed_in(std::string_view email);
std::string cancelled();
std::string sign_in_unavailable(std::string_view reason);

struct AccountPage {
  std::string_view email;   // kept after a refused form
  std::string_view error;   // empty: none
  std::string_view notice;  // what the last form did; empty: none
};
std::string account(const AccountPage& shown);

}  // namespace zembra::service::pages
