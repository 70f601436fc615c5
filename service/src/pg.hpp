#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace zembra::service::pg {

// One query's parameters, sent as text; nullopt is SQL NULL.
using Params = std::vector<std::optional<std::string>>;

class Result {
 public:
  explicit Result(pg_result* result) : result_(result) {}
  ~Result();
  Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&&) = delete;

  int rows() const;
  std::string text(int row, int column) const;
  std::int64_t integer(int row, int column) const;
  bool boolean(int row, int column) const;
  bool is_null(int row, int column) const;
  pg_result* handle() const { return result_; }

 private:
  pg_result* result_;
};

// How long a connection may take to open, and each of its statements to run.
struct Limits {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds query{30000};
};

// One connection. A failure that retrying later may cure (the server unreachable, restarting,
// the connection dropped, a statement over its time limit) throws StoreUnavailable; any other
// failure std::runtime_error with the server's message.
class Connection {
 public:
  Connection(const std::string& url, const Limits& limits);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Fixed statements only, values only as parameters; without any, a script of several statements.
  Result run(const char* sql, const Params& params = {});
  bool broken() const;
  bool reusable() const;  // open and outside any transaction
  pg_conn* handle() const { return connection_; }

 private:
  pg_conn* connection_ = nullptr;
};

// At most `size` connections, opened when first needed and kept; a caller waits for a free
// one at most `wait`. A connection given back broken or inside a transaction is closed.
class Pool {
 public:
  Pool(std::string url, std::size_t size, Limits limits, std::chrono::milliseconds wait);

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> connection, bool reused)
        : pool_(pool), connection_(std::move(connection)), reused_(reused) {}
    ~Lease();
    Lease(Lease&& other) noexcept
        : pool_(other.pool_), connection_(std::move(other.connection_)), reused_(other.reused_) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }
    bool reused() const { return reused_; }  // was idle in the pool: the server may have dropped it meanwhile

   private:
    Pool& pool_;
    std::unique_ptr<Connection> connection_;
    bool reused_;
  };

  Lease acquire();
  // Closes the idle connections: after a server restart every one of them is dead.
  void drop_idle();

 private:
  void give_back(std::unique_ptr<Connection> connection);

  const std::string url_;
  const std::size_t size_;
  const Limits limits_;
  const std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;  // idle, leased, or being opened
};

// Whether a --db value names a PostgreSQL server rather than a SQLite file.
bool is_url(std::string_view database);

}  // namespace zembra::service::pg
