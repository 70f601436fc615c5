/*
 * Carries out single HTTP exchanges with identity providers through libcurl. http_get and
 * http_post_form both run through perform, which checks the address with is_acceptable_url before
 * it sends anything, lets collect gather the answer into a size-limited Body and hands back status
 * and text. A transfer that fails becomes a ProviderError, but an HTTP error status does not:
 * callers have to look at the status themselves. Handle, headers and buffer belong to one call;
 * the one-time curl initialisation is the only state calls share.
 */
#include "oidc_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace zembra::service::oidc {
namespace {

// Discovery documents, key sets and token answers are a few kilobytes.
constexpr std::size_t max_answer_bytes = 1024 * 1024;
constexpr long connect_timeout_ms = 5'000;
constexpr long total_timeout_ms = 10'000;

std::string lower(std::string_view text) {
  std::string result(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
  return result;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

// The host of an absolute URL without its port; empty when there is none or it names a user.
std::string url_host(std::string_view url, std::string_view scheme) {
  std::string_view rest = url.substr(scheme.size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find('@') != std::string_view::npos) return {};
  if (rest.starts_with("[")) {
    const auto end = rest.find(']');
    return end == std::string_view::npos ? std::string() : lower(rest.substr(0, end + 1));
  }
  return lower(rest.substr(0, rest.find(':')));
}

struct Body {
  std::string text;
  bool too_large = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto& body = *static_cast<Body*>(target);
  const std::size_t bytes = size * count;
  // Tested before appending, so the text never grows past the limit. This also bounds answers that
  // announce no length, which CURLOPT_MAXFILESIZE_LARGE cannot refuse up front.
  if (body.text.size() + bytes > max_answer_bytes) {
    body.too_large = true;
    return 0;  // curl stops the transfer
  }
  body.text.append(data, bytes);
  return bytes;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

HttpAnswer perform(const std::string& url, const std::string* form, const std::string& authorization) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!is_acceptable_url(url)) throw ProviderError("The identity provider named an address that is not https.");

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) throw ProviderError("The identity provider could not be reached.");
  std::unique_ptr<curl_slist, CurlDeleter> headers(curl_slist_append(nullptr, "Accept: application/json"));
  if (!authorization.empty()) {
    headers.reset(curl_slist_append(headers.release(), ("Authorization: " + authorization).c_str()));
  }
  Body body;
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect would lead to an address is_acceptable_url has not seen; a 3xx answer is returned
  // to the caller like any other status.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // called from several threads
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, total_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_answer_bytes));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // Setting the post fields turns the request into a POST; without a form it stays a GET. curl
  // keeps only the pointer, so the form has to outlive curl_easy_perform.
  if (form) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form->c_str());
  }
  const CURLcode result = curl_easy_perform(curl);
  // Comes before the general test because a transfer stopped by collect ends as a write error,
  // whose text would hide the real reason.
  if (body.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    throw ProviderError("The identity provider's answer was too large.");
  }
  if (result != CURLE_OK) {
    // curl's text names the address and the failure, never a header or the form.
    throw ProviderError(std::string("The identity provider could not be reached: ") + curl_easy_strerror(result) + ".");
  }
  HttpAnswer answer;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(body.text);
  return answer;
}

}  // namespace

bool is_acceptable_url(std::string_view url) {
  constexpr std::string_view https = "https://";
  constexpr std::string_view http = "http://";
  const std::string start = lower(url.substr(0, https.size()));
  if (start.starts_with(https)) return !url_host(url, https).empty();
  if (start.starts_with(http)) return is_loopback_host(url_host(url, http));
  return false;
}

HttpAnswer http_get(const std::string& url) { return perform(url, nullptr, {}); }

HttpAnswer http_post_form(const std::string& url, const std::string& form, const std::string& authorization) {
  return perform(url, &form, authorization);
}

}  // namespace zembra::service::oidc
