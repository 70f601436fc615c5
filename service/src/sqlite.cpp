/*
 * Wraps SQLite's C interface so that destructors release the handles and failed calls surface as
 * exceptions. A Database owns the connection; a Statement is prepared on it and a Transaction
 * brackets work between BEGIN and COMMIT or ROLLBACK, so both must be destroyed before their
 * Database. A statement goes through bind, step and the column readers, and needs a reset before
 * it is bound again.
 */
#include "sqlite.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace zembra::service::sqlite {
namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Database::Database(const std::filesystem::path& file) {
  // NOMUTEX leaves out SQLite's own locking of the connection, so callers must keep two threads
  // from using one Database at once.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // A failed open can still yield a handle. It owns the message, hence the copy before closing,
    // and the destructor won't run after this throw.
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("Cannot open database " + file.string() + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() { sqlite3_close(db_); }

void Database::execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error("Database statement failed: " + text);
  }
}

int Database::user_version() {
  Statement statement(*this, "PRAGMA user_version");
  statement.step();
  return static_cast<int>(statement.integer(0));
}

// Counts the rows of the latest INSERT, UPDATE or DELETE on this connection, so read it before
// anything else writes there.
int Database::changes() const { return sqlite3_changes(db_); }

Statement::Statement(Database& database, const char* sql) : database_(database) {
  if (sqlite3_prepare_v3(database.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK) {
    fail(database.handle(), "Cannot prepare statement");
  }
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may point into a temporary.
  if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    fail(database_.handle(), "Cannot bind value");
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
  if (sqlite3_bind_int64(statement_, index, number) != SQLITE_OK) fail(database_.handle(), "Cannot bind value");
  return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> number) {
  return number ? bind(index, *number) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) fail(database_.handle(), "Cannot bind value");
  return *this;
}

bool Statement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  fail(database_.handle(), "Database step failed");
}

void Statement::run() {
  step();
  reset();
}

void Statement::reset() {
  // The result is ignored because it only repeats an error that step() has already thrown.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::string Statement::text(int column) const {
  // The text is fetched before its length, since the fetch may convert the value. SQL NULL becomes
  // an empty string; is_null tells the two apart.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

bool Statement::is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

Transaction::Transaction(Database& database, Mode mode) : database_(database) {
  database_.execute(mode == Mode::write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
  if (!committed_) {
    try {
      database_.execute("ROLLBACK");
    } catch (const std::exception&) {
      // Nothing more can be done: SQLite already rolled back when the transaction failed.
    }
  }
}

void Transaction::commit() {
  database_.execute("COMMIT");
  // Reached only if COMMIT succeeded; after a failed one the destructor still rolls back.
  committed_ = true;
}

}  // namespace zembra::service::sqlite
