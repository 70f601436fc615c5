#include "sqlite_store.hpp"

#include <stdexcept>

namespace zembra::service {
namespace {

constexpr int schema_version = 1;

constexpr const char* schema_v1 = R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  password_hash TEXT NOT NULL
);
CREATE TABLE tokens (
  digest TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  kind TEXT NOT NULL,
  expires_at INTEGER
);
CREATE INDEX tokens_by_expiry ON tokens(expires_at);
CREATE TABLE sign_ins (
  id TEXT PRIMARY KEY,
  state TEXT NOT NULL,
  account_id TEXT,
  expires_at INTEGER NOT NULL
);
CREATE TABLE records (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  kind TEXT NOT NULL,
  record_id TEXT NOT NULL,
  deleted INTEGER NOT NULL,
  body TEXT NOT NULL,
  digest TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (account_id, kind, record_id)
);
PRAGMA user_version = 1;
)sql";

std::string_view token_kind_name(TokenKind kind) { return kind == TokenKind::access ? "access" : "refresh"; }

std::string_view sign_in_state_name(SignInState state) {
  switch (state) {
    case SignInState::pending: return "pending";
    case SignInState::signed_in: return "signed_in";
    case SignInState::cancelled: return "cancelled";
    case SignInState::consumed: return "consumed";
  }
  throw std::logic_error("unknown sign-in state");
}

SignInState sign_in_state_from(std::string_view name) {
  for (auto state : {SignInState::pending, SignInState::signed_in, SignInState::cancelled, SignInState::consumed}) {
    if (sign_in_state_name(state) == name) return state;
  }
  throw std::runtime_error("Unknown sign-in state in the database");
}

class SqliteRecordBatch final : public RecordBatch {
 public:
  SqliteRecordBatch(std::mutex& mutex, sqlite::Database& database, std::string_view account_id)
      : lock_(mutex),
        transaction_(database),
        account_id_(account_id),
        find_(database, "SELECT deleted, digest, created_at FROM records "
                        "WHERE account_id = ?1 AND kind = ?2 AND record_id = ?3"),
        put_(database,
             "INSERT INTO records (account_id, kind, record_id, deleted, body, digest, created_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
             "ON CONFLICT (account_id, kind, record_id) DO UPDATE SET "
             "deleted = excluded.deleted, body = excluded.body, digest = excluded.digest, "
             "created_at = excluded.created_at") {}

  std::optional<StoredRecord> find(RecordKind kind, std::string_view id) override {
    find_.bind(1, account_id_).bind(2, record_kind_name(kind)).bind(3, id);
    std::optional<StoredRecord> found;
    if (find_.step()) {
      found = StoredRecord{.deleted = find_.integer(0) != 0,
                           .body = {},
                           .content_digest = find_.text(1),
                           .created_at = find_.text(2)};
    }
    find_.reset();
    return found;
  }

  void put(RecordKind kind, std::string_view id, const StoredRecord& record) override {
    put_.bind(1, account_id_)
        .bind(2, record_kind_name(kind))
        .bind(3, id)
        .bind(4, std::int64_t{record.deleted ? 1 : 0})
        .bind(5, record.body)
        .bind(6, record.content_digest)
        .bind(7, record.created_at);
    put_.run();
  }

  void commit() override { transaction_.commit(); }

 private:
  std::unique_lock<std::mutex> lock_;
  sqlite::Transaction transaction_;
  std::string account_id_;
  sqlite::Statement find_;
  sqlite::Statement put_;
};

}  // namespace

SqliteStore::SqliteStore(const std::filesystem::path& file) : database_(file) {
  database_.execute("PRAGMA journal_mode = WAL");
  database_.execute("PRAGMA synchronous = FULL");
  database_.execute("PRAGMA foreign_keys = ON");
  migrate();
}

void SqliteStore::migrate() {
  const int version = database_.user_version();
  if (version > schema_version) {
    throw std::runtime_error("The database was written by a newer service (schema " + std::to_string(version) + ")");
  }
  if (version < 1) {
    sqlite::Transaction transaction(database_);
    database_.execute(schema_v1);
    transaction.commit();
  }
}

std::optional<Account> SqliteStore::find_account(std::string_view id) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(database_, "SELECT id, email, name FROM accounts WHERE id = ?1");
  statement.bind(1, id);
  if (!statement.step()) return std::nullopt;
  return Account{statement.text(0), statement.text(1), statement.text(2)};
}

std::optional<Credentials> SqliteStore::find_credentials(std::string_view email) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(database_, "SELECT id, email, name, password_hash FROM accounts WHERE email = ?1");
  statement.bind(1, email);
  if (!statement.step()) return std::nullopt;
  return Credentials{Account{statement.text(0), statement.text(1), statement.text(2)}, statement.text(3)};
}

bool SqliteStore::add_account(const Credentials& credentials) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(database_,
                              "INSERT INTO accounts (id, email, name, password_hash) VALUES (?1, ?2, ?3, ?4) "
                              "ON CONFLICT (email) DO NOTHING");
  statement.bind(1, credentials.account.id)
      .bind(2, credentials.account.email)
      .bind(3, credentials.account.name)
      .bind(4, credentials.password_hash);
  statement.run();
  return database_.changes() == 1;
}

void SqliteStore::add_token(const TokenRecord& token) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(database_,
                              "INSERT INTO tokens (digest, account_id, kind, expires_at) VALUES (?1, ?2, ?3, ?4)");
  statement.bind(1, token.digest)
      .bind(2, token.account_id)
      .bind(3, token_kind_name(token.kind))
      .bind(4, token.expires_at_ms);
  statement.run();
}

std::optional<TokenRecord> SqliteStore::find_token(std::string_view digest) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(database_, "SELECT account_id, kind, expires_at FROM tokens WHERE digest = ?1");
  statement.bind(1, digest);
  if (!statement.step()) return std::nullopt;
  TokenRecord token{.digest = std::string(digest),
                    .account_id = statement.text(0),
                    .kind = statement.text(1) == "access" ? TokenKind::access : TokenKind::refresh,
                    .expires_at_ms = std::nullopt};
  if (!statement.is_null(2)) token.expires_at_ms = statement.integer(2);
  return token;
}

void SqliteStore::remove_expired_tokens(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(database_, "DELETE FROM tokens WHERE expires_at IS NOT NULL AND expires_at <= ?1");
  statement.bind(1, now_ms);
  statement.run();
}

std::optional<SignInSession> SqliteStore::find_sign_in(std::string_view id) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(database_, "SELECT state, account_id, expires_at FROM sign_ins WHERE id = ?1");
  statement.bind(1, id);
  if (!statement.step()) return std::nullopt;
  return SignInSession{.id = std::string(id),
                       .state = sign_in_state_from(statement.text(0)),
                       .account_id = statement.text(1),
                       .expires_at_ms = statement.integer(2)};
}

void SqliteStore::open_sign_in(std::string_view id, std::int64_t expires_at_ms) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(database_,
                              "INSERT INTO sign_ins (id, state, account_id, expires_at) VALUES (?1, ?2, NULL, ?3) "
                              "ON CONFLICT (id) DO NOTHING");
  statement.bind(1, id).bind(2, sign_in_state_name(SignInState::pending)).bind(3, expires_at_ms);
  statement.run();
}

bool SqliteStore::advance_sign_in(std::string_view id, SignInState from, SignInState to,
                                  std::string_view account_id) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(database_,
                              "UPDATE sign_ins SET state = ?3, account_id = coalesce(nullif(?4, ''), account_id) "
                              "WHERE id = ?1 AND state = ?2");
  statement.bind(1, id).bind(2, sign_in_state_name(from)).bind(3, sign_in_state_name(to)).bind(4, account_id);
  statement.run();
  return database_.changes() == 1;
}

void SqliteStore::remove_expired_sign_ins(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(database_, "DELETE FROM sign_ins WHERE expires_at <= ?1");
  statement.bind(1, now_ms);
  statement.run();
}

std::unique_ptr<RecordBatch> SqliteStore::begin_records(std::string_view account_id) {
  return std::make_unique<SqliteRecordBatch>(mutex_, database_, account_id);
}

RecordBodies SqliteStore::read_records(std::string_view account_id, const std::vector<RecordKind>& kinds) {
  std::lock_guard lock(mutex_);
  sqlite::Statement statement(database_,
                              "SELECT body FROM records WHERE account_id = ?1 AND kind = ?2 ORDER BY rowid");
  RecordBodies bodies;
  for (RecordKind kind : kinds) {
    auto& list = bodies[kind];
    statement.bind(1, account_id).bind(2, record_kind_name(kind));
    while (statement.step()) list.push_back(statement.text(0));
    statement.reset();
  }
  return bodies;
}

}  // namespace zembra::service
