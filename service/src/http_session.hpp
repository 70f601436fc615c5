#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "connection_limits.hpp"
#include "context.hpp"
#include "net.hpp"
#include "notice_hub.hpp"
#include "updates.hpp"

namespace zembra::service {

// One HTTP connection: reads a request, answers it, reads the next; hands live-channel
// upgrades over to a WebsocketSession.
class HttpSession : public IdleConnection, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, Context& context, NoticeHub& hub, Workers workers, ConnectionLimits& limits,
              std::shared_ptr<ConnectionLimits::Slot> slot);
  ~HttpSession() override;
  void run();
  void close_idle() override;

 private:
  void do_read();
  void on_header(error_code error, std::size_t bytes);
  void on_body_admission(std::optional<Response> refusal, std::size_t body_limit);
  void on_read(error_code error, std::size_t bytes);
  bool answer_read_failure(const error_code& error);
  void handle_request();  // on a worker thread
  void on_authorized(std::variant<std::string, Response> authorization);
  void do_write(Response response, std::string_view method, std::string_view target);
  void do_write_file(updates::FileResponse response);
  void on_write(bool keep_alive, error_code error, std::size_t bytes);
  void do_close();
  void release_body();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  Context& context_;
  NoticeHub& hub_;
  Workers workers_;
  ConnectionLimits& limits_;
  std::shared_ptr<ConnectionLimits::Slot> slot_;  // passed on to the live channel
  std::optional<http::request_parser<http::string_body>> parser_;
  std::size_t body_reserved_ = 0;
  // Between asking for a request's header and receiving it: the only time shedding may close it.
  bool waiting_for_request_ = false;
  std::shared_ptr<Response> response_;  // kept alive while it is written
  std::shared_ptr<updates::FileResponse> file_response_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace zembra::service
