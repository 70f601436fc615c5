#pragma once

#include <memory>

#include "context.hpp"
#include "net.hpp"
#include "notice_hub.hpp"

namespace zembra::service {

// Accepts connections and starts an HttpSession on its own strand for each.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& io, const tcp::endpoint& endpoint, Context& context, NoticeHub& hub,
           Workers workers);  // binds; throws
  void run();
  unsigned short port() const;

 private:
  void do_accept();
  void on_accept(error_code error, tcp::socket socket);

  net::io_context& io_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_timer_;
  Context& context_;
  NoticeHub& hub_;
  Workers workers_;
};

}  // namespace zembra::service
