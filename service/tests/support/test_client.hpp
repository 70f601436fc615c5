#pragma once

#include <boost/beast/http.hpp>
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
Answer post_json(unsigned short port, const std::string& target, const std::string& body, const std::string& token = {});
nlohmann::json json_of(const Answer& answer);

std::string base36(std::uint64_t value);  // lower-case digits, as in sign-in ids
std::string new_sign_in_id();  // shaped as the app makes them
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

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
  std::string receive();  // the next text frame; throws when the socket closes

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// Upgrade status of a refused live-channel request (for example 401).
unsigned refused_upgrade_status(unsigned short port, const std::string& target);

}  // namespace zembra::service::testing
