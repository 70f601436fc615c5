#include "websocket_session.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zembra::service {
namespace {

constexpr std::size_t max_incoming_message = 4096;
// The app pings every 25 s; a peer sending far more is flooding, and is closed.
constexpr unsigned max_messages_per_second = 20;
constexpr auto close_answer_wait = std::chrono::milliseconds(200);
const auto pong = std::make_shared<const std::string>(R"({"type":"PONG"})");

bool is_ping(std::string_view text) {
  if (text == "PING") return true;
  const auto message = nlohmann::json::parse(text, nullptr, false);
  return message.is_object() && message.value("type", nlohmann::json()) == "PING";
}

}  // namespace

WebsocketSession::WebsocketSession(tcp::socket&& socket, NoticeHub& hub, std::string account_id,
                                   std::shared_ptr<ConnectionLimits::Slot> slot)
    : ws_(std::move(socket)), hub_(hub), account_id_(std::move(account_id)), slot_(std::move(slot)) {}

WebsocketSession::~WebsocketSession() { hub_.leave(account_id_, this); }

void WebsocketSession::run(Request upgrade) {
  // Joined before the handshake answer goes out, so a client that sees the socket open
  // also hears every later notice; notices queue until the handshake completes.
  hub_.join(account_id_, shared_from_this());
  beast::get_lowest_layer(ws_).expires_never();
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.idle_timeout = std::chrono::seconds(60);
  timeouts.keep_alive_pings = true;  // drops peers that vanished without closing
  ws_.set_option(timeouts);
  ws_.read_message_max(max_incoming_message);
  ws_.async_accept(upgrade, beast::bind_front_handler(&WebsocketSession::on_accept, shared_from_this()));
}

void WebsocketSession::on_accept(error_code error) {
  if (error) return;
  open_ = true;
  if (!queue_.empty()) do_write();
  do_read();
}

void WebsocketSession::do_read() {
  ws_.async_read(buffer_, beast::bind_front_handler(&WebsocketSession::on_read, shared_from_this()));
}

void WebsocketSession::on_read(error_code error, std::size_t) {
  if (error) return;  // closed, timed out or broken: the session ends with its last handler
  const std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  if (!within_message_rate()) {
    // A flooder never answers the close frame, and waiting for its answer means reading its
    // flood all along: the answer gets only a moment.
    websocket::stream_base::timeout timeouts;
    ws_.get_option(timeouts);
    timeouts.handshake_timeout = close_answer_wait;
    ws_.set_option(timeouts);
    ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](error_code) {});
    return;
  }
  if (ws_.got_text() && is_ping(text)) on_send(pong);
  do_read();
}

bool WebsocketSession::within_message_rate() {
  const auto now = std::chrono::steady_clock::now();
  if (now - window_start_ >= std::chrono::seconds(1)) {
    window_start_ = now;
    messages_in_window_ = 0;
  }
  return ++messages_in_window_ <= max_messages_per_second;
}

void WebsocketSession::send(std::shared_ptr<const std::string> message) {
  net::post(ws_.get_executor(),
            beast::bind_front_handler(&WebsocketSession::on_send, shared_from_this(), std::move(message)));
}

void WebsocketSession::on_send(std::shared_ptr<const std::string> message) {
  // A notice or PONG already waiting says all a second one would: a slow reader does not pile
  // them up, so the queue never holds more than one of each besides the one being written.
  const auto waiting = queue_.begin() + (open_ && !queue_.empty() ? 1 : 0);
  if (std::find(waiting, queue_.end(), message) != queue_.end()) return;
  queue_.push_back(std::move(message));
  if (open_ && queue_.size() == 1) do_write();
}

void WebsocketSession::do_write() {
  ws_.text(true);
  ws_.async_write(net::buffer(*queue_.front()),
                  beast::bind_front_handler(&WebsocketSession::on_write, shared_from_this()));
}

void WebsocketSession::on_write(error_code error, std::size_t) {
  if (error) return;
  queue_.pop_front();
  if (!queue_.empty()) do_write();
}

}  // namespace zembra::service
