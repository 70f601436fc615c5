/*
 * Runs a background thread that holds one LISTEN connection open and passes each notification's
 * payload to the notice handler. run() repeats listen(), which returns only to stop and throws on
 * failure, after which run() waits and reconnects. Both handlers run on this thread, so a slow one
 * delays the notices behind it. A byte in the pipe ends both waits, the poll in listen() and the
 * one in wait_for_stop().
 */
#include "pg_notices.hpp"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>
#include <stdexcept>

#include "pg_store.hpp"

namespace zembra::service {

PgNoticeListener::PgNoticeListener(std::string url, pg::Limits limits, Handlers handlers,
                                   std::chrono::milliseconds retry_wait)
    : url_(std::move(url)), limits_(limits), handlers_(std::move(handlers)), retry_wait_(retry_wait) {
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("Cannot create the notice listener's pipe");
  // Started last, since the thread reads the pipe and the other members at once.
  thread_ = std::thread([this] { run(); });
}

PgNoticeListener::~PgNoticeListener() {
  const char stop = 1;
  // Nothing reads this byte back, so every later poll sees the stop too. The pipe is closed only
  // after the join.
  [[maybe_unused]] const auto written = write(wake_[1], &stop, 1);
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
}

bool PgNoticeListener::wait_for_stop(std::chrono::milliseconds wait) {
  pollfd stop{.fd = wake_[0], .events = POLLIN, .revents = 0};
  return poll(&stop, 1, static_cast<int>(wait.count())) > 0;
}

void PgNoticeListener::run() {
  constexpr std::chrono::milliseconds first_wait(50);
  bool resuming = false;
  std::chrono::milliseconds wait = first_wait;
  while (true) {
    bool connected = false;
    try {
      listen(resuming, connected);
      return;  // stopped
    } catch (const std::exception& failure) {
      // A connection that got as far as listening starts the waits afresh. By default they run 50,
      // 100, 200, 400, 800, then 1000 ms.
      if (connected) wait = first_wait;
      // Logged once per outage, not once per retry.
      if (wait == first_wait) std::cerr << "zembra-service: change notices interrupted: " << failure.what() << '\n';
    }
    resuming = true;
    if (wait_for_stop(wait)) return;
    wait = std::min(retry_wait_, wait * 2);
  }
}

void PgNoticeListener::listen(bool resuming, bool& connected) {
  pg::Connection connection(url_, limits_);
  connection.run((std::string("LISTEN ") + notice_channel).c_str());
  connected = true;
  // Called only after LISTEN took effect: a change made in between is then either seen by the
  // handler's catching up or announced.
  if (resuming) {
    std::cerr << "zembra-service: change notices resumed\n";
    handlers_.resumed();
  }
  PGconn* raw = connection.handle();
  while (true) {
    std::array<pollfd, 2> watched{pollfd{.fd = PQsocket(raw), .events = POLLIN, .revents = 0},
                                  pollfd{.fd = wake_[0], .events = POLLIN, .revents = 0}};
    const int ready = poll(watched.data(), watched.size(), static_cast<int>(quiet_check.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    if (watched[1].revents != 0) return;
    // A server that vanished without closing the connection (a network split) sends nothing:
    // a quiet connection is asked for a sign of life now and then.
    if (ready == 0) {
      // Its reply may bring notices along, so the loop below runs in this case too.
      connection.run("SELECT 1");
    } else if (PQconsumeInput(raw) == 0) {
      throw StoreUnavailable(PQerrorMessage(raw));
    }
    while (PGnotify* notice = PQnotifies(raw)) {
      // Copied first, because the payload is freed together with the notice.
      const std::string account_id = notice->extra;
      PQfreemem(notice);
      handlers_.notice(account_id);
    }
    if (connection.broken()) throw StoreUnavailable("The database closed the connection");
  }
}

}  // namespace zembra::service
