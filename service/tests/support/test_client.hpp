#pragma once

#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zembra::service::testing {

namespace http = boost::beast::http;
using Answer = http::response<http::string_body>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A temporary folder removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One request on a fresh loopback connection.
Answer request(unsigned short port, http::verb method, const std::string& target, const std::string& body = {},
               const Headers& headers = {});
Answer get(unsigned short port, const std::string& target, const std::string& token = {});
Answer post_json(unsigned short port, const std::string& target, const std::string& body,
                 const std::string& token = {});
nlohmann::json json_of(const Answer& answer);

std::string base36(std::uint64_t value);  // lower-case digits, as in sign-in ids
std::string new_sign_in_id();             // shaped as the app makes them
// The app's sign-in secret (43 base64url characters) and the challenge its login address carries.
struct Verifier {
  std::string verifier;
  std::string challenge;
};
Verifier new_verifier();
std::string login_target(const std::string& sign_in_id, const std::string& challenge);
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

// What a browser keeps of an opened sign-in page: its cookie ("name=value") and the form's one-time token.
struct SignInBrowser {
  std::string cookie;
  std::string form_token;
};
std::string hidden_field(const std::string& html, const std::string& name);  // "" when absent
std::string cookie_of(const Answer& answer);  // the Set-Cookie pair without attributes; "" when none
// Opens the login page as a new browser would; throws unless it is shown.
SignInBrowser open_sign_in_page(unsigned short port, const std::string& sign_in_id, const std::string& challenge);
// Posts the sign-in form from that browser, adding its cookie and form token; keeps the next form token.
Answer post_sign_in_form(unsigned short port, SignInBrowser& browser,
                         std::vector<std::pair<std::string, std::string>> fields);

struct SignedIn {
  nlohmann::json user;
  std::string access_token;
  std::string refresh_token;
};
// Opens the page, posts the form (register or sign in) and polls until success.
SignedIn sign_in(unsigned short port, const std::string& email, const std::string& password, bool create_account,
                 const std::string& name = "Test Person");

// A live-channel client. Construction fails with the refusing HTTP status as a
// boost::system::system_error when the upgrade is refused.
class LiveSocket {
 public:
  LiveSocket(unsigned short port, const std::string& token);
  ~LiveSocket();
  void send(const std::string& text);
  std::string receive();        // the next text frame; throws when the socket closes
  unsigned close_code() const;  // the code the service closed with

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// A connection driven by hand, from a chosen loopback address: raw bytes out, then one answer
// or the service closing it.
class RawConnection {
 public:
  explicit RawConnection(unsigned short port, const std::string& from = "127.0.0.1");
  ~RawConnection();
  void send(const std::string& bytes);
  Answer answer();                                                      // throws when closed or after 10 s
  std::optional<Answer> answer_within(std::chrono::milliseconds wait);  // nothing when none came; throws when closed
  // Whether the service closes the connection within `wait` (sending nothing meanwhile).
  bool closed_by_service(std::chrono::milliseconds wait);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// Status of a live-channel upgrade request: 101 when accepted, the refusal's otherwise.
unsigned refused_upgrade_status(unsigned short port, const std::string& target, const Headers& headers = {});

}  // namespace zembra::service::testing
