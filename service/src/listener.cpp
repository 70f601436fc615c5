#include "listener.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "http_session.hpp"

namespace zembra::service {
namespace {

int open_reserve_descriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool out_of_descriptors(const error_code& error) {
  return error == net::error::no_descriptors || error == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

Listener::Listener(net::io_context& io, const tcp::endpoint& endpoint, Context& context, NoticeHub& hub,
                   Workers workers, ConnectionLimits& limits)
    : io_(io),
      acceptor_(net::make_strand(io)),
      retry_timer_(acceptor_.get_executor()),
      context_(context),
      hub_(hub),
      workers_(std::move(workers)),
      limits_(limits),
      reserve_descriptor_(open_reserve_descriptor()) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

Listener::~Listener() {
  if (reserve_descriptor_ >= 0) ::close(reserve_descriptor_);
}

void Listener::run() { do_accept(); }

unsigned short Listener::port() const { return acceptor_.local_endpoint().port(); }

void Listener::do_accept() {
  acceptor_.async_accept(net::make_strand(io_), beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
}

void Listener::on_accept(error_code error, tcp::socket socket) {
  if (error == net::error::operation_aborted) return;
  if (error) {
    log_failure(error);
    if (out_of_descriptors(error)) shed_load();
    retry_timer_.expires_after(std::chrono::milliseconds(10));
    retry_timer_.async_wait([self = shared_from_this()](error_code waited) {
      if (!waited) self->do_accept();
    });
    return;
  }
  if (reserve_descriptor_ < 0) reserve_descriptor_ = open_reserve_descriptor();
  error_code ignored;
  const auto peer = socket.remote_endpoint(ignored);
  if (auto slot = limits_.admit(peer.address().to_string())) {
    std::make_shared<HttpSession>(std::move(socket), context_, hub_, workers_, limits_, std::move(slot))->run();
  } else {
    socket.close(ignored);  // the address holds too many connections already
  }
  do_accept();
}

// Out of descriptors: the newest idle connection makes room for the one waiting. With none
// idle, the reserve descriptor makes room to accept the waiting one and close it at once, so
// the backlog does not fill with connections nobody answers.
void Listener::shed_load() {
  if (limits_.close_newest_idle() || reserve_descriptor_ < 0) return;
  ::close(reserve_descriptor_);
  reserve_descriptor_ = -1;
  error_code ignored;
  acceptor_.non_blocking(true, ignored);  // never wait here when nobody is waiting after all
  tcp::socket waiting(acceptor_.get_executor());
  acceptor_.accept(waiting, ignored);
  waiting.close(ignored);
  reserve_descriptor_ = open_reserve_descriptor();
}

// At most one line a second: a flood of failures must not flood the log too.
void Listener::log_failure(const error_code& error) {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_logged_ < std::chrono::seconds(1)) {
    ++failures_not_logged_;
    return;
  }
  std::cerr << "zembra-service: accept failed: " << error.message();
  if (failures_not_logged_ > 0) std::cerr << " (and " << failures_not_logged_ << " more not logged)";
  std::cerr << '\n';
  last_logged_ = now;
  failures_not_logged_ = 0;
}

}  // namespace zembra::service
