#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "connection_limits.hpp"
#include "net.hpp"
#include "notice_hub.hpp"

namespace zembra::service {

// One live-channel socket of an account. Writes go through a queue on the session's strand.
class WebsocketSession : public std::enable_shared_from_this<WebsocketSession> {
 public:
  WebsocketSession(tcp::socket&& socket, NoticeHub& hub, std::string account_id,
                   std::shared_ptr<ConnectionLimits::Slot> slot);
  ~WebsocketSession();

  void run(Request upgrade);                              // joins the hub, then completes the handshake
  void send(std::shared_ptr<const std::string> message);  // from any thread

 private:
  void on_accept(error_code error);
  void do_read();
  void on_read(error_code error, std::size_t bytes);
  void on_send(std::shared_ptr<const std::string> message);
  void do_write();
  void on_write(error_code error, std::size_t bytes);
  bool within_message_rate();

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  NoticeHub& hub_;
  std::string account_id_;
  std::shared_ptr<ConnectionLimits::Slot> slot_;          // the connection still counts for its address
  std::deque<std::shared_ptr<const std::string>> queue_;  // the front is being written once open
  bool open_ = false;                                     // handshake done: writes may start
  std::chrono::steady_clock::time_point window_start_;
  unsigned messages_in_window_ = 0;
};

}  // namespace zembra::service
