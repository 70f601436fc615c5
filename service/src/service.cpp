#include "zembra/service/service.hpp"

#include <stdexcept>
#include <thread>

#include "context.hpp"
#include "crypto.hpp"
#include "listener.hpp"
#include "login_throttle.hpp"
#include "net.hpp"
#include "notice_hub.hpp"
#include "sqlite_store.hpp"

namespace zembra::service {
namespace {

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<SqliteStore> open_store(const Options& options) {
  crypto::initialise();
  if (options.database.empty()) throw std::runtime_error("No database file given");
  return std::make_unique<SqliteStore>(options.database);
}

constexpr int network_threads = 2;
unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }

}  // namespace

class Service::Impl {
 public:
  explicit Impl(Options options)
      : options_(std::move(options)),
        store_(open_store(options_)),
        context_{.store = *store_,
                 .options = options_,
                 .login_throttle = throttle_,
                 .account_changed = [this](std::string_view account_id) { hub_.notify(account_id); },
                 .now_ms = system_now_ms} {}

  ~Impl() { stop(); }

  unsigned short start() {
    if (io_) throw std::runtime_error("The service is already running");
    error_code error;
    const auto address = net::ip::make_address(options_.address, error);
    if (error) throw std::runtime_error("Invalid listen address " + options_.address + ": " + error.message());

    io_ = std::make_unique<net::io_context>(network_threads);
    workers_ = std::make_unique<net::thread_pool>(worker_count());
    try {
      listener_ = std::make_shared<Listener>(*io_, tcp::endpoint(address, options_.port), context_, hub_,
                                             workers_->get_executor());
    } catch (const boost::system::system_error& failure) {
      workers_.reset();
      io_.reset();
      throw std::runtime_error("Cannot listen on " + options_.address + ":" + std::to_string(options_.port) + ": " +
                               failure.code().message());
    }
    listener_->run();
    for (int i = 0; i < network_threads; ++i) network_.emplace_back([this] { io_->run(); });
    return listener_->port();
  }

  void stop() {
    if (!io_) return;
    workers_->stop();  // handlers already running finish; queued ones are dropped
    workers_->join();
    io_->stop();
    for (auto& thread : network_) thread.join();
    network_.clear();
    listener_.reset();
    workers_.reset();  // the dropped handlers release their sessions
    io_.reset();       // destroys the pending handlers, and with them every session and its socket
  }

 private:
  Options options_;
  std::unique_ptr<SqliteStore> store_;
  LoginThrottle throttle_;
  NoticeHub hub_;
  Context context_;
  std::unique_ptr<net::io_context> io_;
  std::shared_ptr<Listener> listener_;
  std::unique_ptr<net::thread_pool> workers_;
  std::vector<std::thread> network_;
};

Service::Service(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Service::~Service() = default;
unsigned short Service::start() { return impl_->start(); }
void Service::stop() { impl_->stop(); }

}  // namespace zembra::service
