#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zembra::service::oidc {

// An identity provider could not be used: unreachable, or it answered something unusable. The
// text is for the person signing in.
class ProviderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// https anywhere; plain http only to a loopback host, where nothing travels over a network.
bool is_acceptable_url(std::string_view url);

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// One request to a provider, bounded in time and size, never following redirects; throws
// ProviderError when it cannot be made or the answer is too large.
HttpAnswer http_get(const std::string& url);
// A form post; `authorization` is the Authorization header's value, or empty.
HttpAnswer http_post_form(const std::string& url, const std::string& form, const std::string& authorization);

}  // namespace zembra::service::oidc
