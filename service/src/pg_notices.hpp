#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "pg.hpp"

namespace zembra::service {

// Hears the change notices of every instance sharing the database, on a connection of its own
// and a thread of its own. When the connection drops it reconnects (retrying every
// `retry_wait` at most), listens again and calls `resumed`, since notices sent meanwhile
// were lost.
class PgNoticeListener {
 public:
  struct Handlers {
    std::function<void(std::string_view account_id)> notice;
    std::function<void()> resumed;
  };

  PgNoticeListener(std::string url, pg::Limits limits, Handlers handlers,
                   std::chrono::milliseconds retry_wait = std::chrono::milliseconds(1000));
  ~PgNoticeListener();  // stops and joins the thread
  PgNoticeListener(const PgNoticeListener&) = delete;
  PgNoticeListener& operator=(const PgNoticeListener&) = delete;

 private:
  void run();
  // Until the connection fails (throws) or the listener stops; `connected` once it listens.
  void listen(bool resuming, bool& connected);
  bool wait_for_stop(std::chrono::milliseconds wait);  // true when stopping

  const std::string url_;
  const pg::Limits limits_;
  const Handlers handlers_;
  const std::chrono::milliseconds retry_wait_;
  static constexpr std::chrono::milliseconds quiet_check{15'000};
  int wake_[2] = {-1, -1};  // a pipe: a byte in it stops the thread
  std::thread thread_;
};

}  // namespace zembra::service
