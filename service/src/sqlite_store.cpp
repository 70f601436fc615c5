/*
 * Keeps accounts, tokens, sign-ins and synced records in one SQLite file. Changes go through a
 * single writer connection guarded by write_mutex_, while lookups borrow a connection from a pool
 * and, thanks to write-ahead logging, carry on during a write. A push holds its account's lock
 * from start to end and takes the write mutex only at its first put; whoever needs both locks
 * takes them in that order. One-time steps such as spending a token are single conditional
 * UPDATEs, whose count of changed rows tells the caller whether it won.
 */
#include "sqlite_store.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zembra::service {
namespace {

// Must equal the user_version that the last migration script sets, because migrate() compares the
// file against it.
constexpr int schema_version = 5;

// Each script ends by setting user_version, so the version commits or rolls back together with the
// tables it describes. A script that has run on a database isn't run there again: later changes to
// the schema need a new script.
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

// Versions of records and a change number per account, which pull cursors count in.
constexpr const char* schema_v2 = R"sql(
ALTER TABLE accounts ADD COLUMN change_number INTEGER NOT NULL DEFAULT 0;
ALTER TABLE records ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE records ADD COLUMN device_id TEXT NOT NULL DEFAULT '';
ALTER TABLE records ADD COLUMN change_number INTEGER NOT NULL DEFAULT 0;
UPDATE records SET
  updated_at = CASE WHEN json_type(body, '$.updatedAt') IN ('integer', 'real')
                    THEN CAST(json_extract(body, '$.updatedAt') AS INTEGER) ELSE 0 END,
  device_id = CASE WHEN json_type(body, '$.deviceId') = 'text' THEN json_extract(body, '$.deviceId') ELSE '' END;
CREATE INDEX records_by_change ON records(account_id, kind, change_number);
PRAGMA user_version = 2;
)sql";

// The column stays NULL until a challenge is bound; bind_sign_in_challenge relies on that to
// recognise the first one.
constexpr const char* schema_v3 = R"sql(
ALTER TABLE sign_ins ADD COLUMN challenge TEXT;
PRAGMA user_version = 3;
)sql";

// Token families (a device's sign-in and its renewals), spent refresh tokens, and the browser a
// sign-in page was opened in with the one-time token of its form. Earlier tokens each stand alone.
constexpr const char* schema_v4 = R"sql(
ALTER TABLE tokens ADD COLUMN family TEXT NOT NULL DEFAULT '';
ALTER TABLE tokens ADD COLUMN spent INTEGER NOT NULL DEFAULT 0;
UPDATE tokens SET family = digest;
CREATE INDEX tokens_by_family ON tokens(family);
CREATE INDEX tokens_by_account ON tokens(account_id);
ALTER TABLE sign_ins ADD COLUMN browser_digest TEXT;
ALTER TABLE sign_ins ADD COLUMN form_digest TEXT;
PRAGMA user_version = 4;
)sql";

// A sign-in handed to an identity provider, until the browser comes back from it.
constexpr const char* schema_v5 = R"sql(
ALTER TABLE sign_ins ADD COLUMN provider_state TEXT;
ALTER TABLE sign_ins ADD COLUMN provider_browser TEXT;
ALTER TABLE sign_ins ADD COLUMN provider_issuer TEXT;
ALTER TABLE sign_ins ADD COLUMN provider_nonce TEXT;
ALTER TABLE sign_ins ADD COLUMN provider_verifier TEXT;
ALTER TABLE sign_ins ADD COLUMN provider_redirect TEXT;
PRAGMA user_version = 5;
)sql";

// Both settings belong to the connection and aren't stored in the file, so each new connection
// needs them. SQLite ignores a change of foreign_keys inside a transaction, so call this before
// one begins.
void open_connection_settings(sqlite::Database& database) {
  database.execute("PRAGMA synchronous = FULL");
  database.execute("PRAGMA foreign_keys = ON");
}

// The records of one push: reads through a pooled connection; the first put takes the write
// lock and the account's next change number, so other accounts wait only for the writes.
class SqliteRecordBatch final : public RecordBatch {
 public:
  // Waits until any other batch of the same account in this process is destroyed. What find()
  // reads therefore can't be changed by another push before this batch's own puts.
  SqliteRecordBatch(AccountLocks& locks, std::mutex& write_mutex, sqlite::Database& writer, ReadConnections& readers,
                    std::string_view account_id)
      : account_lock_(locks, std::string(account_id)),
        write_mutex_(write_mutex),
        writer_(writer),
        readers_(readers),
        account_id_(account_id) {}

  // Returns one entry per key, in the order of the keys, empty where no record is stored. The body
  // isn't loaded and stays empty. It reads committed data through another connection, so this
  // batch's own uncommitted puts don't show.
  std::vector<std::optional<StoredRecord>> find(const std::vector<RecordKey>& keys) override {
    // The keys travel as one JSON parameter, an array of [kind, id] pairs, so the SQL text is the
    // same for any number of keys.
    nlohmann::json wanted = nlohmann::json::array();
    for (const RecordKey& key : keys) wanted.push_back({record_kind_name(key.kind), key.id});
    std::vector<std::optional<StoredRecord>> found(keys.size());
    const auto connection = readers_.acquire();
    sqlite::Statement statement(
        *connection,
        "SELECT wanted.key, records.deleted, records.updated_at, records.device_id, records.digest, "
        // CROSS JOIN keeps the wanted keys outside: each is one index lookup, where the planner
        // would otherwise walk every record of the account.
        "records.created_at FROM json_each(?2) AS wanted CROSS JOIN records "
        "ON records.account_id = ?1 AND records.kind = json_extract(wanted.value, '$[0]') "
        "AND records.record_id = json_extract(wanted.value, '$[1]')");
    statement.bind(1, account_id_).bind(2, wanted.dump());
    while (statement.step()) {
      // For an array, json_each's key is the element's index. With three keys of which only the
      // last is stored, the single row has key 2 and fills found[2]; the other two entries stay
      // empty.
      found.at(static_cast<std::size_t>(statement.integer(0))) = StoredRecord{.deleted = statement.integer(1) != 0,
                                                                              .updated_at = statement.integer(2),
                                                                              .device_id = statement.text(3),
                                                                              .body = {},
                                                                              .content_digest = statement.text(4),
                                                                              .created_at = statement.text(5)};
    }
    return found;
  }

  // Inserts the record or overwrites the stored one. A deletion is also a put: the row stays with
  // deleted set to 1 and a new change number, which is how later pulls get to see it.
  void put(RecordKind kind, std::string_view id, const StoredRecord& record) override {
    // If the constructor of Write throws, write_ stays empty and the write mutex is free again.
    if (!write_) write_.emplace(write_mutex_, writer_, account_id_);
    write_->put.bind(1, account_id_)
        .bind(2, record_kind_name(kind))
        .bind(3, id)
        .bind(4, std::int64_t{record.deleted ? 1 : 0})
        .bind(5, record.body)
        .bind(6, record.content_digest)
        .bind(7, record.created_at)
        .bind(8, record.updated_at)
        .bind(9, record.device_id)
        .bind(10, write_->change_number);
    write_->put.run();
  }

  // Without a put there is nothing to commit and the account's change number stays as it was. The
  // write mutex is held until the batch is destroyed; a batch destroyed without commit rolls back
  // its puts and the number it took.
  void commit() override {
    if (write_) write_->transaction.commit();
  }

 private:
  // The state of a batch that has begun to write. The order of the members matters: the mutex is
  // taken before BEGIN and, as destruction runs backwards, released only after the statement is
  // finalised and the transaction ended. Otherwise another thread could use the writer in the
  // middle of this transaction.
  struct Write {
    Write(std::mutex& mutex, sqlite::Database& writer, const std::string& account_id)
        : lock(mutex),
          transaction(writer),
          put(writer,
              "INSERT INTO records (account_id, kind, record_id, deleted, body, digest, created_at, updated_at, "
              "device_id, change_number) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
              "ON CONFLICT (account_id, kind, record_id) DO UPDATE SET "
              "deleted = excluded.deleted, body = excluded.body, digest = excluded.digest, "
              "created_at = excluded.created_at, updated_at = excluded.updated_at, "
              "device_id = excluded.device_id, change_number = excluded.change_number") {
      // Raises and reads the number in one statement, inside the transaction that writes the
      // records, so a reader never sees the new number without its records.
      sqlite::Statement next(writer,
                             "UPDATE accounts SET change_number = change_number + 1 WHERE id = ?1 "
                             "RETURNING change_number");
      next.bind(1, account_id);
      // No row means that the account doesn't exist, for instance because it was deleted while
      // this batch waited for its lock. The throw undoes the transaction and frees the mutex.
      if (!next.step()) throw std::runtime_error("No such account");
      change_number = next.integer(0);
      next.reset();
    }
    std::unique_lock<std::mutex> lock;
    sqlite::Transaction transaction;
    sqlite::Statement put;
    std::int64_t change_number = 0;
  };

  AccountLocks::Held account_lock_;  // released last
  std::mutex& write_mutex_;
  sqlite::Database& writer_;
  ReadConnections& readers_;
  std::string account_id_;
  // Empty until the first put, so a push that changes nothing neither waits for the write mutex
  // nor uses up a change number.
  std::optional<Write> write_;
};

}  // namespace

// Hands out an idle connection, or opens a new one when none is idle. There is no upper limit
// here, so a reader doesn't wait for another to finish.
ReadConnections::Lease ReadConnections::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto database = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(database));
    }
  }
  // Opened outside the mutex, so that file access doesn't hold up threads that could take an idle
  // connection.
  auto database = std::make_unique<sqlite::Database>(file_);
  open_connection_settings(*database);
  return Lease(*this, std::move(database));
}

void ReadConnections::give_back(std::unique_ptr<sqlite::Database> database) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(database));
}

// Counts itself as a user before it waits for the account's mutex. The count keeps the entry in
// the map while threads queue for it, and the map's own mutex is let go first, so that waiting for
// one account doesn't block the others.
AccountLocks::Held::Held(AccountLocks& locks, std::string account_id)
    : locks_(locks), account_id_(std::move(account_id)) {
  Entry* entry = nullptr;
  {
    std::lock_guard guard(locks_.mutex_);
    auto& slot = locks_.entries_[account_id_];
    if (!slot) slot = std::make_unique<Entry>();
    ++slot->users;
    entry = slot.get();
  }
  lock_ = std::unique_lock(entry->mutex);
}

// Unlocks before counting down, because the last user erases the entry and with it the mutex,
// which must not be destroyed while locked. An account that nobody uses takes no space in the map.
AccountLocks::Held::~Held() {
  lock_.unlock();
  std::lock_guard guard(locks_.mutex_);
  const auto found = locks_.entries_.find(account_id_);
  if (--found->second->users == 0) locks_.entries_.erase(found);
}

SqliteStore::SqliteStore(const std::filesystem::path& file) : writer_(file), readers_(file) {
  // The journal mode is stored in the file, so setting it once through the writer covers the read
  // connections too. It can't be switched to WAL inside a transaction, hence before migrate().
  writer_.execute("PRAGMA journal_mode = WAL");
  open_connection_settings(writer_);
  migrate();
}

// Brings the file up to schema_version in one transaction: if a step fails, the file keeps its
// former version and tables. A new file reports version 0 and runs all the scripts; one at version
// 2 runs schema_v3, schema_v4 and schema_v5.
void SqliteStore::migrate() {
  const int version = writer_.user_version();
  if (version > schema_version) {
    throw std::runtime_error("The database was written by a newer service (schema " + std::to_string(version) + ")");
  }
  if (version < schema_version) {
    sqlite::Transaction transaction(writer_);
    if (version < 1) writer_.execute(schema_v1);
    if (version < 2) writer_.execute(schema_v2);
    if (version < 3) writer_.execute(schema_v3);
    if (version < 4) writer_.execute(schema_v4);
    // Needs no check of its own, since every version that gets here is below 5. Once a further
    // script follows, this one needs a check like the others.
    writer_.execute(schema_v5);
    transaction.commit();
  }
}

std::optional<Account> SqliteStore::find_account(std::string_view id) {
  // Declared before the statement, here and in the other lookups, so that the statement is
  // finalised before the connection's lease ends.
  const auto connection = readers_.acquire();
  sqlite::Statement statement(*connection, "SELECT id, email, name FROM accounts WHERE id = ?1");
  statement.bind(1, id);
  if (!statement.step()) return std::nullopt;
  return Account{statement.text(0), statement.text(1), statement.text(2)};
}

// The email is compared byte for byte, so upper and lower case differ and callers must pass it in
// the form in which it was stored.
std::optional<Credentials> SqliteStore::find_credentials(std::string_view email) {
  const auto connection = readers_.acquire();
  sqlite::Statement statement(*connection, "SELECT id, email, name, password_hash FROM accounts WHERE email = ?1");
  statement.bind(1, email);
  if (!statement.step()) return std::nullopt;
  return Credentials{Account{statement.text(0), statement.text(1), statement.text(2)}, statement.text(3)};
}

// Returns false when the email is taken and leaves that account as it is. The conflict clause
// covers the email alone: an id already in use under another email makes run() throw.
bool SqliteStore::add_account(const Credentials& credentials) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_,
                              "INSERT INTO accounts (id, email, name, password_hash) VALUES (?1, ?2, ?3, ?4) "
                              "ON CONFLICT (email) DO NOTHING");
  statement.bind(1, credentials.account.id)
      .bind(2, credentials.account.email)
      .bind(3, credentials.account.name)
      .bind(4, credentials.password_hash);
  statement.run();
  // Read while the write mutex is still held, as another thread's write would replace the count.
  // The same goes for the other methods that return it.
  return writer_.changes() == 1;
}

std::vector<Account> SqliteStore::list_accounts() {
  const auto connection = readers_.acquire();
  sqlite::Statement statement(*connection, "SELECT id, email, name FROM accounts ORDER BY email");
  std::vector<Account> accounts;
  while (statement.step()) accounts.push_back(Account{statement.text(0), statement.text(1), statement.text(2)});
  return accounts;
}

// The new password and the removal of the account's tokens take effect together, so no token
// issued under the old password outlives the change. For an unknown account it returns false and
// the transaction rolls back.
bool SqliteStore::replace_password(std::string_view account_id, std::string_view password_hash) {
  std::lock_guard lock(write_mutex_);
  sqlite::Transaction transaction(writer_);
  sqlite::Statement update(writer_, "UPDATE accounts SET password_hash = ?2 WHERE id = ?1");
  update.bind(1, account_id).bind(2, password_hash);
  update.run();
  if (writer_.changes() != 1) return false;
  sqlite::Statement revoke(writer_, "DELETE FROM tokens WHERE account_id = ?1");
  revoke.bind(1, account_id);
  revoke.run();
  transaction.commit();
  return true;
}

bool SqliteStore::delete_account(std::string_view account_id) {
  // After any push of the account that is under way, in the order a push takes the locks.
  AccountLocks::Held account_lock(account_locks_, std::string(account_id));
  std::lock_guard lock(write_mutex_);
  sqlite::Transaction transaction(writer_);
  // Records and tokens reference the account and foreign keys are enforced, so these rows must go
  // before the account's own.
  for (const char* sql : {"DELETE FROM records WHERE account_id = ?1", "DELETE FROM tokens WHERE account_id = ?1"}) {
    sqlite::Statement statement(writer_, sql);
    statement.bind(1, account_id);
    statement.run();
  }
  sqlite::Statement remove(writer_, "DELETE FROM accounts WHERE id = ?1");
  remove.bind(1, account_id);
  remove.run();
  if (writer_.changes() != 1) return false;
  transaction.commit();
  return true;
}

// An empty expires_at_ms is stored as NULL, which remove_expired_tokens passes over. A digest
// already stored or an account that doesn't exist violates a constraint and throws.
void SqliteStore::add_token(const TokenRecord& token) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_,
                              "INSERT INTO tokens (digest, account_id, kind, expires_at, family, spent) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  statement.bind(1, token.digest)
      .bind(2, token.account_id)
      .bind(3, token_kind_name(token.kind))
      .bind(4, token.expires_at_ms)
      .bind(5, token.family)
      .bind(6, std::int64_t{token.spent ? 1 : 0});
  statement.run();
}

// Checks neither expiry nor use: expired tokens not yet removed and spent ones are returned as
// well, and the caller must look at expires_at_ms and spent.
std::optional<TokenRecord> SqliteStore::find_token(std::string_view digest) {
  const auto connection = readers_.acquire();
  sqlite::Statement statement(*connection,
                              "SELECT tokens.account_id, tokens.kind, tokens.expires_at, tokens.family, tokens.spent "
                              "FROM tokens JOIN accounts ON accounts.id = tokens.account_id WHERE tokens.digest = ?1");
  statement.bind(1, digest);
  if (!statement.step()) return std::nullopt;
  TokenRecord token{.digest = std::string(digest),
                    .account_id = statement.text(0),
                    .kind = token_kind_from(statement.text(1)),
                    .expires_at_ms = std::nullopt,
                    .family = statement.text(3),
                    .spent = statement.integer(4) != 0};
  // integer() returns 0 for NULL, which would turn a token without expiry into one that ran out in
  // 1970.
  if (!statement.is_null(2)) token.expires_at_ms = statement.integer(2);
  return token;
}

// Test and change are one UPDATE, so of two requests with the same refresh token only one gets
// true. The row isn't deleted: find_token still reports it as spent until remove_expired_tokens
// reaches forget_at_ms, which replaces the former expiry.
bool SqliteStore::spend_refresh_token(std::string_view digest, std::int64_t forget_at_ms) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_,
                              "UPDATE tokens SET spent = 1, expires_at = ?2 "
                              "WHERE digest = ?1 AND kind = 'refresh' AND spent = 0");
  statement.bind(1, digest).bind(2, forget_at_ms);
  statement.run();
  return writer_.changes() == 1;
}

// Deletes the spent tokens of the family too. Tokens from before schema_v4 have their own digest
// as family, so each of those goes alone.
void SqliteStore::revoke_token_family(std::string_view family) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_, "DELETE FROM tokens WHERE family = ?1");
  statement.bind(1, family);
  statement.run();
}

void SqliteStore::revoke_account_tokens(std::string_view account_id) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_, "DELETE FROM tokens WHERE account_id = ?1");
  statement.bind(1, account_id);
  statement.run();
}

// The limit itself counts as expired: a token with expires_at 5000 is removed when now_ms is 5000.
void SqliteStore::remove_expired_tokens(std::int64_t now_ms) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_, "DELETE FROM tokens WHERE expires_at IS NOT NULL AND expires_at <= ?1");
  statement.bind(1, now_ms);
  statement.run();
}

// Columns still NULL come back as empty strings, so an empty challenge, browser_digest or
// account_id means not set yet. Expired sign-ins are returned until they are removed; the caller
// has expires_at_ms to compare.
std::optional<SignInSession> SqliteStore::find_sign_in(std::string_view id) {
  const auto connection = readers_.acquire();
  sqlite::Statement statement(
      *connection,
      "SELECT state, account_id, expires_at, challenge, browser_digest, form_digest FROM sign_ins WHERE id = ?1");
  statement.bind(1, id);
  if (!statement.step()) return std::nullopt;
  return SignInSession{.id = std::string(id),
                       .state = sign_in_state_from(statement.text(0)),
                       .account_id = statement.text(1),
                       .expires_at_ms = statement.integer(2),
                       .challenge = statement.text(3),
                       .browser_digest = statement.text(4),
                       .form_digest = statement.text(5)};
}

// An id that exists already keeps its state, expiry and bindings, so opening it again neither
// restarts nor prolongs the sign-in.
void SqliteStore::open_sign_in(std::string_view id, std::int64_t expires_at_ms) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_,
                              "INSERT INTO sign_ins (id, state, account_id, expires_at) VALUES (?1, ?2, NULL, ?3) "
                              "ON CONFLICT (id) DO NOTHING");
  statement.bind(1, id).bind(2, sign_in_state_name(SignInState::pending)).bind(3, expires_at_ms);
  statement.run();
}

// The first challenge stays. Binding "a" returns true, binding "a" again also returns true, and
// "b" after that returns false, as does an unknown id.
bool SqliteStore::bind_sign_in_challenge(std::string_view id, std::string_view challenge) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement bind(writer_, "UPDATE sign_ins SET challenge = ?2 WHERE id = ?1 AND challenge IS NULL");
  bind.bind(1, id).bind(2, challenge);
  bind.run();
  // The count of changed rows would be 0 for a repeated call with the same challenge, so the
  // stored value is compared instead.
  sqlite::Statement held(writer_, "SELECT challenge FROM sign_ins WHERE id = ?1");
  held.bind(1, id);
  return held.step() && held.text(0) == challenge;
}

// Succeeds once per sign-in: any later call returns false, even for the same browser. From then on
// replace_sign_in_form changes the form's digest.
bool SqliteStore::bind_sign_in_browser(std::string_view id, std::string_view browser_digest,
                                       std::string_view form_digest) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_,
                              "UPDATE sign_ins SET browser_digest = ?2, form_digest = ?3 "
                              "WHERE id = ?1 AND browser_digest IS NULL");
  statement.bind(1, id).bind(2, browser_digest).bind(3, form_digest);
  statement.run();
  return writer_.changes() == 1;
}

// Swaps the form's digest only for the browser bound to the sign-in. With an expected digest the
// swap also uses up that form: a second submission of it no longer matches and gets false. Without
// one, whatever digest is stored is replaced.
bool SqliteStore::replace_sign_in_form(std::string_view id, std::string_view browser_digest,
                                       std::optional<std::string_view> expected_form_digest,
                                       std::string_view new_form_digest) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_,
                              "UPDATE sign_ins SET form_digest = ?3 WHERE id = ?1 AND browser_digest = ?2 "
                              "AND (?4 IS NULL OR form_digest = ?4)");
  statement.bind(1, id).bind(2, browser_digest).bind(3, new_form_digest);
  if (expected_form_digest)
    statement.bind(4, *expected_form_digest);
  else
    statement.bind_null(4);
  statement.run();
  return writer_.changes() == 1;
}

// Moves the sign-in on only if it is still in the state from, so of two callers attempting the
// same step one gets false. An empty account_id keeps the account already stored.
bool SqliteStore::advance_sign_in(std::string_view id, SignInState from, SignInState to, std::string_view account_id) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_,
                              "UPDATE sign_ins SET state = ?3, account_id = coalesce(nullif(?4, ''), account_id) "
                              "WHERE id = ?1 AND state = ?2");
  statement.bind(1, id).bind(2, sign_in_state_name(from)).bind(3, sign_in_state_name(to)).bind(4, account_id);
  statement.run();
  return writer_.changes() == 1;
}

void SqliteStore::remove_expired_sign_ins(std::int64_t now_ms) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_, "DELETE FROM sign_ins WHERE expires_at <= ?1");
  statement.bind(1, now_ms);
  statement.run();
}

// Works only while the sign-in is pending. A new attempt overwrites the earlier one, whose
// state_digest then no longer matches in find_provider_attempt or take_provider_attempt.
bool SqliteStore::start_provider_attempt(std::string_view id, const ProviderAttempt& attempt) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_,
                              "UPDATE sign_ins SET provider_state = ?3, provider_browser = ?4, provider_issuer = ?5, "
                              "provider_nonce = ?6, provider_verifier = ?7, provider_redirect = ?8 "
                              "WHERE id = ?1 AND state = ?2");
  statement.bind(1, id)
      .bind(2, sign_in_state_name(SignInState::pending))
      .bind(3, attempt.state_digest)
      .bind(4, attempt.browser_digest)
      .bind(5, attempt.issuer)
      .bind(6, attempt.nonce)
      .bind(7, attempt.code_verifier)
      .bind(8, attempt.redirect_uri);
  statement.run();
  return writer_.changes() == 1;
}

// Leaves the attempt in place. Read it before take_provider_attempt, which erases the values
// returned here.
std::optional<ProviderAttempt> SqliteStore::find_provider_attempt(std::string_view id, std::string_view state_digest) {
  const auto connection = readers_.acquire();
  sqlite::Statement statement(*connection,
                              "SELECT provider_browser, provider_issuer, provider_nonce, provider_verifier, "
                              "provider_redirect FROM sign_ins WHERE id = ?1 AND provider_state = ?2");
  statement.bind(1, id).bind(2, state_digest);
  if (!statement.step()) return std::nullopt;
  return ProviderAttempt{.state_digest = std::string(state_digest),
                         .browser_digest = statement.text(0),
                         .issuer = statement.text(1),
                         .nonce = statement.text(2),
                         .code_verifier = statement.text(3),
                         .redirect_uri = statement.text(4)};
}

// Clears the attempt in the same UPDATE that matches it, so it can be taken once: a second caller
// finds provider_state NULL, which equals nothing, and gets false.
bool SqliteStore::take_provider_attempt(std::string_view id, std::string_view state_digest) {
  std::lock_guard lock(write_mutex_);
  sqlite::Statement statement(writer_,
                              "UPDATE sign_ins SET provider_state = NULL, provider_browser = NULL, "
                              "provider_issuer = NULL, provider_nonce = NULL, provider_verifier = NULL, "
                              "provider_redirect = NULL WHERE id = ?1 AND provider_state = ?2");
  statement.bind(1, id).bind(2, state_digest);
  statement.run();
  return writer_.changes() == 1;
}

// May block while another batch of the account exists. The batch keeps references to the store's
// locks and connections, so it must be destroyed before the store.
std::unique_ptr<RecordBatch> SqliteStore::begin_records(std::string_view account_id) {
  return std::make_unique<SqliteRecordBatch>(account_locks_, write_mutex_, writer_, readers_, account_id);
}

// Returns the bodies changed after the cursor, deleted records included, and the account's current
// change number as the cursor for the next pull.
RecordChanges SqliteStore::read_records(std::string_view account_id, const std::vector<RecordKind>& kinds,
                                        std::optional<std::int64_t> after) {
  const auto connection = readers_.acquire();
  // Number and records must come from the same snapshot. If a push landed between the two queries,
  // its records could be returned with the older number. Nothing is written, so the rollback on
  // leaving is enough to end it.
  sqlite::Transaction snapshot(*connection, sqlite::Transaction::Mode::read);
  RecordChanges changes{.bodies = {}, .change_number = 0};
  {
    sqlite::Statement latest(*connection, "SELECT change_number FROM accounts WHERE id = ?1");
    latest.bind(1, account_id);
    if (latest.step()) changes.change_number = latest.integer(0);
  }
  // A number the account never reached comes from elsewhere (another database): read everything.
  const std::int64_t since = after && *after <= changes.change_number ? *after : -1;
  // An overwritten record keeps its rowid, so the order is that of first insertion, not of the
  // latest change.
  sqlite::Statement statement(*connection,
                              "SELECT body FROM records WHERE account_id = ?1 AND kind = ?2 AND change_number > ?3 "
                              "ORDER BY rowid");
  for (RecordKind kind : kinds) {
    // Creates the entry even when nothing follows, so each requested kind is present in the
    // result, possibly with an empty list.
    auto& list = changes.bodies[kind];
    statement.bind(1, account_id).bind(2, record_kind_name(kind)).bind(3, since);
    while (statement.step()) list.push_back(statement.text(0));
    // SQLite refuses to bind a statement that has been stepped and not reset, so the next kind
    // depends on this.
    statement.reset();
  }
  return changes;
}

}  // namespace zembra::service
