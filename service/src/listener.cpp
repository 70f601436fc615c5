#include "listener.hpp"

#include <iostream>

#include "http_session.hpp"

namespace zembra::service {

Listener::Listener(net::io_context& io, const tcp::endpoint& endpoint, Context& context, NoticeHub& hub,
                   Workers workers)
    : io_(io),
      acceptor_(net::make_strand(io)),
      retry_timer_(acceptor_.get_executor()),
      context_(context),
      hub_(hub),
      workers_(std::move(workers)) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

void Listener::run() { do_accept(); }

unsigned short Listener::port() const { return acceptor_.local_endpoint().port(); }

void Listener::do_accept() {
  acceptor_.async_accept(net::make_strand(io_), beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
}

void Listener::on_accept(error_code error, tcp::socket socket) {
  if (error == net::error::operation_aborted) return;
  if (error) {
    // Usually out of file descriptors: pause instead of spinning on the same failure.
    std::cerr << "zembra-service: accept failed: " << error.message() << '\n';
    retry_timer_.expires_after(std::chrono::milliseconds(100));
    retry_timer_.async_wait([self = shared_from_this()](error_code waited) {
      if (!waited) self->do_accept();
    });
    return;
  }
  std::make_shared<HttpSession>(std::move(socket), context_, hub_, workers_)->run();
  do_accept();
}

}  // namespace zembra::service
