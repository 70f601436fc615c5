/*
 * Plays the client's side against a service on loopback: plain HTTP requests, the browser sign-in,
 * the live WebSocket channel and hand-driven connections. Calls block the test, but reads run
 * asynchronously on a private io_context so that a time limit can end them. Transport failures are
 * thrown, while an HTTP error status comes back as an ordinary answer for the test to inspect. The
 * sign-in helpers build on each other: an id and a verifier open the page, the page's cookie and
 * token allow the post, and the verifier then fetches the tokens.
 */
#include "test_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <sodium.h>

#include <array>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

namespace zembra::service::testing {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Works byte by byte, so a UTF-8 "é" becomes %C3%A9 and a space becomes %20, not "+". The loop
// variable is unsigned because a negative char would be invalid for isalnum and would give a wrong
// index into the digits.
std::string percent_encode(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return encoded;
}

}  // namespace

// Takes digits from the low end and puts each in front: 71 gives "z" (35), then "1", so "1z". The
// do-while makes zero come out as "0" instead of an empty string.
std::string base36(std::uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  } while (value > 0);
  return digits;
}

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("zembra-service-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The overload with an error code does not throw for file system errors, which would end the
  // program if they left a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Answer request(unsigned short port, http::verb method, const std::string& target, const std::string& body,
               const Headers& headers) {
  net::io_context io;
  beast::tcp_stream stream(io);
  // Set once, so the write and the read below share the same ten seconds.
  stream.expires_after(std::chrono::seconds(10));  // a guard against a hung test, not a timing check
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> message{method, target, 11};
  message.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // set() replaces a field of the same name, so a caller can override the Host above, and the last
  // of several equal names wins.
  for (const auto& [name, value] : headers) message.set(name, value);
  message.body() = body;
  // Derives Content-Length from the body, so it has to come after the body is assigned.
  message.prepare_payload();
  // Asynchronous, so that the stream's deadline applies.
  beast::error_code error;
  http::async_write(stream, message, [&error](beast::error_code result, std::size_t) { error = result; });
  io.run();
  if (error) throw beast::system_error(error);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raised because Beast's default limit for a response body is 8 MB, and a larger answer would
  // fail with an error.
  parser.body_limit(512 * 1024 * 1024);
  // A finished run() leaves the context stopped. Without the restart the next run() would return
  // at once, before the answer was read.
  io.restart();
  http::async_read(stream, buffer, parser, [&error](beast::error_code result, std::size_t) { error = result; });
  io.run();
  if (error) throw beast::system_error(error);
  // The service may have closed its side already, and the answer is complete by now, so a failure
  // here does not matter.
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return parser.release();
}

Answer get(unsigned short port, const std::string& target, const std::string& token) {
  Headers headers;
  if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
  return request(port, http::verb::get, target, {}, headers);
}

Answer post_json(unsigned short port, const std::string& target, const std::string& body, const std::string& token) {
  Headers headers{{"Content-Type", "application/json"}};
  if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
  return request(port, http::verb::post, target, body, headers);
}

nlohmann::json json_of(const Answer& answer) { return nlohmann::json::parse(answer.body()); }

// Joins "d_", eight random base-36 characters and the current time in milliseconds in base 36. The
// time takes eight digits at present, which makes 18 characters. The generator is static, so it is
// seeded once and successive calls continue its sequence.
std::string new_sign_in_id() {
  static std::mt19937_64 random{std::random_device{}()};
  std::string id = "d_";
  for (int i = 0; i < 8; ++i) id += "0123456789abcdefghijklmnopqrstuvwxyz"[random() % 36];
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return id + base36(static_cast<std::uint64_t>(now.count()));
}

// Names and values are encoded before joining, so a "&" or "=" inside a value cannot split a
// field: a=1 and b=x&y give "a=1&b=x%26y".
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += percent_encode(name) + "=" + percent_encode(value);
  }
  return body;
}

Verifier new_verifier() {
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // The encoded length includes the closing NUL: 32 bytes need 43 characters, so the string starts
  // with 44 and is cut back afterwards.
  std::string verifier(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(verifier.data(), verifier.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // Must happen before the hash: the challenge is the SHA-256 of the verifier's text, as in PKCE's
  // S256 method, and a trailing NUL would change it.
  verifier.resize(verifier.find('\0'));
  std::array<unsigned char, crypto_hash_sha256_BYTES> hash{};
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  std::string challenge(sodium_base64_ENCODED_LEN(hash.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(challenge.data(), challenge.size(), hash.data(), hash.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  challenge.resize(challenge.find('\0'));
  return {verifier, challenge};
}

// Neither value is percent-encoded; the ids and challenges made above use only characters that may
// stand in a query as they are.
std::string login_target(const std::string& sign_in_id, const std::string& challenge) {
  return "/api/auth/google/login?sessionId=" + sign_in_id + "&challenge=" + challenge;
}

// A plain text search, not an HTML parser: it needs the value attribute right after the name, both
// in double quotes, and returns the value without decoding entities.
std::string hidden_field(const std::string& html, const std::string& name) {
  const std::string start = "name=\"" + name + "\" value=\"";
  const auto at = html.find(start);
  if (at == std::string::npos) return {};
  const auto from = at + start.size();
  return html.substr(from, html.find('"', from) - from);
}

// Cuts at the first semicolon, so "s=abc; Path=/" gives "s=abc". With several Set-Cookie fields it
// sees just the first.
std::string cookie_of(const Answer& answer) {
  const std::string header(answer[http::field::set_cookie]);
  return header.substr(0, header.find(';'));
}

SignInBrowser open_sign_in_page(unsigned short port, const std::string& sign_in_id, const std::string& challenge) {
  const Answer page = get(port, login_target(sign_in_id, challenge));
  if (page.result_int() != 200) throw std::runtime_error("no form: " + page.body());
  return {cookie_of(page), hidden_field(page.body(), "formToken")};
}

// Takes the fields by value so that it can append the token to its own copy.
Answer post_sign_in_form(unsigned short port, SignInBrowser& browser,
                         std::vector<std::pair<std::string, std::string>> fields) {
  fields.emplace_back("formToken", browser.form_token);
  const Answer posted = request(port, http::verb::post, "/api/auth/google/login", form_body(fields),
                                {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", browser.cookie}});
  // The token in the answer replaces the one just used, so a second attempt from the same browser
  // carries the newest. It becomes empty when the answer holds no form. The cookie stays as it
  // was.
  browser.form_token = hidden_field(posted.body(), "formToken");
  return posted;
}

// The same id goes into the login address, the form and the status address, which ties the three
// requests together. The first request shows only the challenge; the verifier itself is sent with
// the last one. The status is read once, so anything but "success" right after the accepted form
// throws.
SignedIn sign_in(unsigned short port, const std::string& email, const std::string& password, bool create_account,
                 const std::string& name) {
  const std::string id = new_sign_in_id();
  const Verifier secret = new_verifier();
  SignInBrowser browser = open_sign_in_page(port, id, secret.challenge);
  const Answer posted = post_sign_in_form(port, browser,
                                          {{"sessionId", id},
                                           {"email", email},
                                           {"password", password},
                                           {"name", name},
                                           {"action", create_account ? "register" : "signin"}});
  if (posted.result_int() != 200) throw std::runtime_error("form refused: " + posted.body());
  const nlohmann::json status =
      json_of(request(port, http::verb::get, "/api/auth/session/" + id, {}, {{"X-Zembra-Verifier", secret.verifier}}));
  if (status.at("status") != "success") throw std::runtime_error("sign-in not completed: " + status.dump());
  return {status.at("user"), status.at("accessToken"), status.at("refreshToken")};
}

// `io` is declared first because `ws` is built on it and must be destroyed before it.
struct LiveSocket::Connection {
  net::io_context io;
  beast::websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
};

LiveSocket::LiveSocket(unsigned short port, const std::string& token) : connection_(std::make_unique<Connection>()) {
  connection_->ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  connection_->ws.handshake("127.0.0.1:" + std::to_string(port), "/api/sync/ws?token=" + percent_encode(token));
}

LiveSocket::~LiveSocket() {
  // The service may already have closed the channel, and a destructor must not throw, so the
  // result of the closing handshake is dropped.
  beast::error_code ignored;
  connection_->ws.close(beast::websocket::close_code::normal, ignored);
}

void LiveSocket::send(const std::string& text) {
  connection_->ws.text(true);
  connection_->ws.write(net::buffer(text));
}

// Holds a code once receive() has thrown because of the service's close frame; before that it is
// 0.
unsigned LiveSocket::close_code() const { return connection_->ws.reason().code; }

std::string LiveSocket::receive() {
  auto& connection = *connection_;
  // async_read appends to the buffer, so the previous message has to be removed first.
  connection.buffer.consume(connection.buffer.size());
  // Empty until the read finishes, which tells a timeout apart from a read that ended without an
  // error.
  std::optional<beast::error_code> result;
  connection.ws.async_read(connection.buffer, [&result](beast::error_code error, std::size_t) { result = error; });
  connection.io.restart();
  connection.io.run_for(std::chrono::seconds(20));  // a guard against a hung test, not a timing check
  if (!result) {
    // The pending read refers to `result` on this stack frame. Cancelling it and running the
    // context again lets its handler finish before the exception leaves the function.
    connection.ws.next_layer().cancel();
    connection.io.restart();
    connection.io.run();
    throw std::runtime_error("no message on the live channel");
  }
  if (*result) throw beast::system_error(*result);
  return beast::buffers_to_string(connection.buffer.data());
}

// The buffer lives as long as the connection, so bytes that arrive behind one answer are kept for
// the next.
struct RawConnection::Connection {
  net::io_context io;
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;
};

RawConnection::RawConnection(unsigned short port, const std::string& from)
    : connection_(std::make_unique<Connection>()) {
  auto& socket = connection_->stream.socket();
  // The socket is opened and bound before connecting so that the service sees `from` as the peer
  // address. Port 0 lets the system choose a free port.
  socket.open(tcp::v4());
  socket.bind(tcp::endpoint(net::ip::make_address(from), 0));
  connection_->stream.expires_after(std::chrono::seconds(10));
  connection_->stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
}

RawConnection::~RawConnection() = default;

void RawConnection::send(const std::string& bytes) {
  connection_->stream.expires_after(std::chrono::seconds(10));
  net::write(connection_->stream, net::buffer(bytes));
}

Answer RawConnection::answer() {
  auto answer = answer_within(std::chrono::seconds(10));  // a guard against a hung test
  if (!answer) throw std::runtime_error("no answer");
  return std::move(*answer);
}

namespace {

// Runs one asynchronous read for at most `wait`; false when it did not finish (it is cancelled).
bool finished_within(net::io_context& io, beast::tcp_stream& stream, std::chrono::milliseconds wait,
                     const std::optional<beast::error_code>& result) {
  io.restart();
  io.run_for(wait);
  if (result) return true;
  // As in receive(), the cancelled read must complete here, because its handler and buffers belong
  // to the caller's stack frame.
  stream.socket().cancel();
  io.restart();
  io.run();
  return false;
}

}  // namespace

std::optional<Answer> RawConnection::answer_within(std::chrono::milliseconds wait) {
  auto& connection = *connection_;
  // Clears the deadline left by the constructor or send(), so that `wait` alone limits the read
  // even when it is longer.
  connection.stream.expires_never();
  http::response_parser<http::string_body> parser;
  std::optional<beast::error_code> result;
  http::async_read(connection.stream, connection.buffer, parser,
                   [&result](beast::error_code error, std::size_t) { result = error; });
  if (!finished_within(connection.io, connection.stream, wait, result)) return std::nullopt;
  if (*result) throw beast::system_error(*result);
  return parser.release();
}

// Tries to read a few bytes and looks at how that ends. An orderly end or a reset counts as
// closed; a timeout or arriving data gives false. Bytes read here are discarded, so take an
// expected answer with answer() first.
bool RawConnection::closed_by_service(std::chrono::milliseconds wait) {
  auto& connection = *connection_;
  connection.stream.expires_never();
  std::array<char, 64> bytes{};
  std::optional<beast::error_code> result;
  connection.stream.async_read_some(net::buffer(bytes),
                                    [&result](beast::error_code error, std::size_t) { result = error; });
  if (!finished_within(connection.io, connection.stream, wait, result)) return false;
  return *result == net::error::eof || *result == net::error::connection_reset;
}

unsigned refused_upgrade_status(unsigned short port, const std::string& target, const Headers& headers) {
  Headers upgrade{{"Connection", "Upgrade"},
                  {"Upgrade", "websocket"},
                  {"Sec-WebSocket-Version", "13"},
                  {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  // The caller's headers go last and request() keeps the last value of a name, so a test can
  // replace one of the defaults: passing Sec-WebSocket-Version 12 overrides the 13 above.
  upgrade.insert(upgrade.end(), headers.begin(), headers.end());
  return request(port, http::verb::get, target, {}, upgrade).result_int();
}

}  // namespace zembra::service::testing
