#include "zembra/service/service.hpp"

#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>

#include "connection_limits.hpp"
#include "context.hpp"
#include "crypto.hpp"
#include "listener.hpp"
#include "login_throttle.hpp"
#include "net.hpp"
#include "notice_hub.hpp"
#include "pg_notices.hpp"
#include "pg_store.hpp"
#include "sqlite_store.hpp"

namespace zembra::service {
namespace {

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<Store> open_store(const Options& options) {
  crypto::initialise();
  if (options.database.empty()) throw std::runtime_error("No database file given");
  if (pg::is_url(options.database.native())) {
    return std::make_unique<PgStore>(PgSettings{.url = options.database.native(),
                                                .connections = options.database_connections,
                                                .limits = {},
                                                .pool_wait = PgSettings{}.pool_wait});
  }
  return std::make_unique<SqliteStore>(options.database);
}

constexpr int network_threads = 2;
// More workers than cores: one slow push (parsing megabytes) must not leave a pull waiting
// for a free worker.
unsigned worker_count() { return std::clamp(2 * std::thread::hardware_concurrency(), 4u, 16u); }

// Each connection costs a descriptor, and the usual soft limit (1024) is far below the hard one.
void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Runs until stopped; a handler that throws is logged and the thread carries on serving.
void serve(net::io_context& io) {
  while (true) {
    try {
      io.run();
      return;
    } catch (const std::exception& failure) {
      std::cerr << "zembra-service: unexpected failure: " << failure.what() << '\n';
    }
  }
}

}  // namespace

class Service::Impl {
 public:
  explicit Impl(Options options)
      : options_(std::move(options)),
        store_(open_store(options_)),
        shared_store_(dynamic_cast<PgStore*>(store_.get())),
        context_{.store = *store_,
                 .options = options_,
                 .login_throttle = throttle_,
                 .live_channel_opens = live_channel_opens_,
                 .account_changed = [this](std::string_view account_id) { account_changed(account_id); },
                 .now_ms = system_now_ms,
                 .identity_providers = identity_providers_} {}

  ~Impl() { stop(); }

  unsigned short start() {
    if (io_) throw std::runtime_error("The service is already running");
    error_code error;
    const auto address = net::ip::make_address(options_.address, error);
    if (error) throw std::runtime_error("Invalid listen address " + options_.address + ": " + error.message());

    raise_descriptor_limit();
    io_ = std::make_unique<net::io_context>(network_threads);
    workers_ = std::make_unique<net::io_context>();
    workers_idle_.emplace(workers_->get_executor());
    try {
      listener_ = std::make_shared<Listener>(*io_, tcp::endpoint(address, options_.port), context_, hub_,
                                             workers_->get_executor(), limits_);
    } catch (const boost::system::system_error& failure) {
      workers_idle_.reset();
      workers_.reset();
      io_.reset();
      throw std::runtime_error("Cannot listen on " + options_.address + ":" + std::to_string(options_.port) + ": " +
                               failure.code().message());
    }
    listener_->run();
    if (shared_store_) listen_for_other_instances();
    for (int i = 0; i < network_threads; ++i) threads_.emplace_back([this] { serve(*io_); });
    for (unsigned i = 0; i < worker_count(); ++i) threads_.emplace_back([this] { serve(*workers_); });
    return listener_->port();
  }

  void stop() {
    if (!io_) return;
    notices_.reset();
    workers_idle_.reset();
    workers_->stop();  // handlers already running finish; queued ones are dropped
    io_->stop();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    listener_.reset();
    workers_.reset();  // the dropped handlers release their sessions
    io_.reset();       // destroys the pending handlers, and with them every session and its socket
  }

 private:
  void account_changed(std::string_view account_id) {
    if (!shared_store_) return hub_.notify(account_id);
    // Every instance hears it from the database, this one included.
    try {
      shared_store_->announce(account_id);
    } catch (const std::exception& failure) {
      // The push is kept. This instance's sockets still hear of it; the other instances lost
      // their connection too and tell all their sockets to pull once it is back.
      std::cerr << "zembra-service: change notice not sent through the database: " << failure.what() << '\n';
      hub_.notify(account_id);
    }
  }

  void listen_for_other_instances() {
    notices_ = std::make_unique<PgNoticeListener>(
        options_.database.native(), pg::Limits{},
        PgNoticeListener::Handlers{.notice = [this](std::string_view account_id) { hub_.notify(account_id); },
                                   .resumed =
                                       [this] {
                                         shared_store_->forget_idle_connections();
                                         hub_.notify_everyone();
                                       }});
  }

  Options options_;
  std::unique_ptr<Store> store_;
  PgStore* shared_store_;  // the store when several instances share it, else null
  LoginThrottle throttle_;
  RateLimit live_channel_opens_{options_.live_channel_opens_burst, options_.live_channel_opens_per_second};
  NoticeHub hub_;
  std::unique_ptr<PgNoticeListener> notices_;  // while started, with a shared store
  ConnectionLimits limits_{options_};
  oidc::Providers identity_providers_{options_.identity_providers};
  Context context_;
  std::unique_ptr<net::io_context> io_;
  std::shared_ptr<Listener> listener_;
  std::unique_ptr<net::io_context> workers_;  // request handling, off the network threads
  std::optional<net::executor_work_guard<net::io_context::executor_type>> workers_idle_;
  std::vector<std::thread> threads_;
};

Service::Service(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Service::~Service() = default;
unsigned short Service::start() { return impl_->start(); }
void Service::stop() { impl_->stop(); }

}  // namespace zembra::service
