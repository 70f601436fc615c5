#include "pg.hpp"

#include <libpq-fe.h>

#include <array>
#include <stdexcept>

#include "store.hpp"

namespace zembra::service::pg {
namespace {

// SQLSTATEs after which the same statement may well succeed later: the connection failed
// (class 08), the server is shutting down or starting (57P01-57P03), the statement passed its
// time limit (57014), too many connections (53300), or a lock could not be had (55P03).
bool is_transient(std::string_view state) {
  return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03" || state == "57014" ||
         state == "53300" || state == "55P03" || state == "40001" || state == "40P01";
}

std::string first_line(const char* message) {
  std::string text = message ? message : "";
  const auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

Result::~Result() { PQclear(result_); }

int Result::rows() const { return PQntuples(result_); }

std::string Result::text(int row, int column) const {
  return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

std::int64_t Result::integer(int row, int column) const { return std::stoll(PQgetvalue(result_, row, column)); }

bool Result::boolean(int row, int column) const { return PQgetvalue(result_, row, column)[0] == 't'; }

bool Result::is_null(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

Connection::Connection(const std::string& url, const Limits& limits) {
  const std::string connect_seconds = std::to_string(std::max<long long>(1, limits.connect.count() / 1000));
  // The time limit per statement bounds a wait for another push's row lock too; a transaction
  // left idle by a stuck instance cannot hold its locks for long. Settings in the URL come
  // later and win.
  const std::string server_options =
      "-c statement_timeout=" + std::to_string(limits.query.count()) +
      " -c idle_in_transaction_session_timeout=" + std::to_string(2 * limits.query.count());
  // Keepalives notice a server gone without a word (a network split) within a minute or so.
  const std::array<const char*, 9> keywords{"connect_timeout",  "options",         "client_encoding",
                                            "application_name", "keepalives_idle", "keepalives_interval",
                                            "keepalives_count", "dbname",          nullptr};
  const std::array<const char*, 9> values{
      connect_seconds.c_str(), server_options.c_str(), "UTF8", "zembra-service", "30", "10", "3", url.c_str(), nullptr};
  connection_ = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (PQstatus(connection_) != CONNECTION_OK) {
    const std::string message = first_line(PQerrorMessage(connection_));
    PQfinish(connection_);
    connection_ = nullptr;
    throw StoreUnavailable("Cannot reach the database: " + message);
  }
  // The server's notices ("already exists, skipping") are not for the service's log.
  PQsetNoticeProcessor(
      connection_, [](void*, const char*) {}, nullptr);
}

Connection::~Connection() { PQfinish(connection_); }

bool Connection::broken() const { return PQstatus(connection_) != CONNECTION_OK; }

bool Connection::reusable() const { return !broken() && PQtransactionStatus(connection_) == PQTRANS_IDLE; }

Result Connection::run(const char* sql, const Params& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  // Without parameters, a fixed script of several statements (the schema) may run at once.
  Result result(params.empty() ? PQexec(connection_, sql)
                               : PQexecParams(connection_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                                              nullptr, nullptr, 0));
  const ExecStatusType status = PQresultStatus(result.handle());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const char* state = PQresultErrorField(result.handle(), PG_DIAG_SQLSTATE);
  const std::string message =
      first_line(result.handle() ? PQresultErrorMessage(result.handle()) : PQerrorMessage(connection_));
  if (broken() || !state || is_transient(state)) throw StoreUnavailable("The database failed: " + message);
  throw std::runtime_error("Database error: " + message);
}

Pool::Pool(std::string url, std::size_t size, Limits limits, std::chrono::milliseconds wait)
    : url_(std::move(url)), size_(std::max<std::size_t>(1, size)), limits_(limits), wait_(wait) {}

Pool::Lease::~Lease() {
  if (connection_) pool_.give_back(std::move(connection_));
}

Pool::Lease Pool::acquire() {
  {
    std::unique_lock lock(mutex_);
    const bool free = freed_.wait_for(lock, wait_, [this] { return !idle_.empty() || open_ < size_; });
    if (!free) throw StoreUnavailable("The database is busy");
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(connection), true);
    }
    ++open_;  // this slot is ours while connecting, outside the lock
  }
  try {
    return Lease(*this, std::make_unique<Connection>(url_, limits_), false);
  } catch (...) {
    give_back(nullptr);
    throw;
  }
}

void Pool::give_back(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    if (connection && connection->reusable()) {
      idle_.push_back(std::move(connection));
    } else {
      --open_;
    }
  }
  freed_.notify_one();
}

void Pool::drop_idle() {
  std::vector<std::unique_ptr<Connection>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(idle_);
    open_ -= dropped.size();
  }
  freed_.notify_all();
}

bool is_url(std::string_view database) {
  return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

}  // namespace zembra::service::pg
