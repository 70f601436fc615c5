#pragma once

#include <chrono>
#include <memory>

#include "connection_limits.hpp"
#include "context.hpp"
#include "net.hpp"
#include "notice_hub.hpp"

namespace zembra::service {

// Accepts connections and starts an HttpSession on its own strand for each.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& io, const tcp::endpoint& endpoint, Context& context, NoticeHub& hub, Workers workers,
           ConnectionLimits& limits);  // binds; throws
  ~Listener();
  void run();
  unsigned short port() const;

 private:
  void do_accept();
  void on_accept(error_code error, tcp::socket socket);
  void shed_load();
  void log_failure(const error_code& error);

  net::io_context& io_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_timer_;
  Context& context_;
  NoticeHub& hub_;
  Workers workers_;
  ConnectionLimits& limits_;
  int reserve_descriptor_ = -1;  // given up when descriptors run out, so one more can be closed
  std::chrono::steady_clock::time_point last_logged_{};
  unsigned failures_not_logged_ = 0;
};

}  // namespace zembra::service
