/*
 * Keeps accounts, tokens, sign-ins and records in PostgreSQL over a pool of connections, and
 * brings the schema up to date on construction. Most methods run a single statement through
 * with_connection, which commits by itself. Where callers may race, the condition sits in the
 * statement's WHERE and the number of returned rows tells whether this caller won. Pushing records
 * works differently: begin_records opens a transaction, and the batch it returns keeps the
 * connection and the account's row lock until it is committed or destroyed. Each push gives its
 * records the account's next change number, by which read_records later picks what is new.
 */
#include "pg_store.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zembra::service {
namespace {

// Equals the number of the last script migrate() runs. Raised without a new script, it would mark
// databases as migrated though nothing in them changed.
constexpr int schema_version = 2;

// Taken by the instance that creates or migrates the schema, so instances starting together
// do not race.
constexpr const char* schema_lock = "SELECT pg_advisory_xact_lock(7351)";

// Runs only on a database without a version, so an edit here never reaches existing ones; a change
// to the tables needs a further script. Deleting an account takes its tokens and records along,
// while sign_ins has no such reference and its rows stay until they expire. A NULL
// tokens.expires_at means the token does not expire. first_stored is assigned on insert and left
// alone by later updates, so a record keeps its place in the reading order.
constexpr const char* schema_v1 = R"sql(
CREATE TABLE accounts (
  id text PRIMARY KEY,
  email text NOT NULL UNIQUE,
  name text NOT NULL,
  password_hash text NOT NULL,
  change_number bigint NOT NULL DEFAULT 0
);
CREATE TABLE tokens (
  digest text PRIMARY KEY,
  account_id text NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind text NOT NULL,
  expires_at bigint,
  family text NOT NULL,
  spent boolean NOT NULL DEFAULT false
);
CREATE INDEX tokens_by_expiry ON tokens(expires_at);
CREATE INDEX tokens_by_account ON tokens(account_id);
CREATE INDEX tokens_by_family ON tokens(family);
CREATE TABLE sign_ins (
  id text PRIMARY KEY,
  state text NOT NULL,
  account_id text,
  expires_at bigint NOT NULL,
  challenge text,
  browser_digest text,
  form_digest text
);
CREATE INDEX sign_ins_by_expiry ON sign_ins(expires_at);
-- device_id compares byte by byte whatever the database's locale: it breaks ties between versions.
CREATE TABLE records (
  account_id text NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind text NOT NULL,
  record_id text NOT NULL,
  first_stored bigint GENERATED ALWAYS AS IDENTITY,
  deleted boolean NOT NULL,
  body text NOT NULL,
  digest text NOT NULL,
  created_at text NOT NULL,
  updated_at bigint NOT NULL,
  device_id text COLLATE "C" NOT NULL,
  change_number bigint NOT NULL,
  PRIMARY KEY (account_id, kind, record_id)
);
CREATE INDEX records_by_change ON records(account_id, kind, change_number);
)sql";

// A sign-in handed to an identity provider, until the browser comes back from it.
constexpr const char* schema_v2 = R"sql(
ALTER TABLE sign_ins ADD COLUMN provider_state text;
ALTER TABLE sign_ins ADD COLUMN provider_browser text;
ALTER TABLE sign_ins ADD COLUMN provider_issuer text;
ALTER TABLE sign_ins ADD COLUMN provider_nonce text;
ALTER TABLE sign_ins ADD COLUMN provider_verifier text;
ALTER TABLE sign_ins ADD COLUMN provider_redirect text;
)sql";

// Records put by a batch wait here and go to the database in one statement per this many.
constexpr std::size_t put_rows_per_statement = 2000;
// Sends a batch of few but large records early. Only body and id sizes are counted, before JSON
// escaping, so the statement itself can be longer than this.
constexpr std::size_t put_bytes_per_statement = 8 * 1024 * 1024;

// Parameters own their text: Connection::run hands libpq zero-terminated pointers, which a
// string_view cannot promise.
std::string text(std::string_view value) { return std::string(value); }
std::string number(std::int64_t value) { return std::to_string(value); }

// One push's records in one transaction that holds its account's row lock from the start, so
// another push of the account, on any instance, waits until this one ends.
class PgRecordBatch final : public RecordBatch {
 public:
  // Expects a lease already inside a transaction that locked the account's row. The change number
  // was read under that lock, so no other push can take the next one meanwhile.
  PgRecordBatch(pg::Pool::Lease lease, std::string account_id, std::optional<std::int64_t> change_number)
      : lease_(std::move(lease)), account_id_(std::move(account_id)), stored_change_number_(change_number) {}

  // Undoes a batch that was not committed. This runs before the lease member is destroyed, so
  // after a successful ROLLBACK the pool gets back an idle connection it can keep. An exception
  // must not leave a destructor, hence the catch.
  ~PgRecordBatch() override {
    if (committed_ || lease_->broken()) return;
    try {
      lease_->run("ROLLBACK");
    } catch (const std::exception&) {
      // The connection is closed when given back outside a clean state.
    }
  }

  // Returns one entry per key, in the order of the keys, with nullopt where nothing is stored.
  // Deleted records are found too, marked as such. The body is not selected and stays empty;
  // content_digest is filled in.
  std::vector<std::optional<StoredRecord>> find(const std::vector<RecordKey>& keys) override {
    // Records put earlier in this batch must be in the table before the query can see them.
    write_pending();
    // An array from the start, so that no keys are sent as [] and give no rows; a null value would
    // make jsonb_array_elements fail.
    nlohmann::json wanted = nlohmann::json::array();
    for (const RecordKey& key : keys) wanted.push_back({record_kind_name(key.kind), key.id});
    const pg::Result result = lease_->run(
        "SELECT wanted.place - 1, records.deleted, records.updated_at, records.device_id, records.digest, "
        "records.created_at FROM jsonb_array_elements($2::jsonb) WITH ORDINALITY AS wanted(key, place) "
        "JOIN records ON records.account_id = $1 AND records.kind = wanted.key->>0 "
        "AND records.record_id = wanted.key->>1",
        {account_id_, wanted.dump()});
    std::vector<std::optional<StoredRecord>> found(keys.size());
    for (int row = 0; row < result.rows(); ++row) {
      // Ordinality counts from 1, so the query's place - 1 is the index into keys. With three keys
      // of which only the last is stored, one row with index 2 comes back and the first two
      // entries stay nullopt.
      found.at(static_cast<std::size_t>(result.integer(row, 0))) = StoredRecord{.deleted = result.boolean(row, 1),
                                                                                .updated_at = result.integer(row, 2),
                                                                                .device_id = result.text(row, 3),
                                                                                .body = {},
                                                                                .content_digest = result.text(row, 4),
                                                                                .created_at = result.text(row, 5)};
    }
    return found;
  }

  void put(RecordKind kind, std::string_view id, const StoredRecord& record) override {
    // A missing account is reported here, not by begin_records; a batch without puts still
    // commits, changing nothing.
    if (!stored_change_number_) throw std::runtime_error("No such account");
    pending_bytes_ += record.body.size() + id.size();
    // The positions in this array are the ones write_pending reads as put.record->>0 to ->>7, so
    // both must change together.
    pending_.push_back({record_kind_name(kind), id, record.deleted, record.body, record.content_digest,
                        record.created_at, record.updated_at, record.device_id});
    // With small bodies, 4500 puts send 2000 records twice, and the remaining 500 wait for
    // commit() or the next find().
    if (pending_.size() >= put_rows_per_statement || pending_bytes_ >= put_bytes_per_statement) write_pending();
  }

  void commit() override {
    write_pending();
    // The account moves to the number its new records carry, in the same transaction, so a reader
    // sees both or neither. A batch that sent no records leaves the number as it was.
    if (wrote_) {
      lease_->run("UPDATE accounts SET change_number = $2 WHERE id = $1",
                  {account_id_, number(*stored_change_number_ + 1)});
    }
    lease_->run("COMMIT");
    // Set only once COMMIT has succeeded; if it throws, the destructor still tries to roll back.
    committed_ = true;
  }

 private:
  // Every record of the batch takes the account's next change number. The WHERE keeps the
  // newer version even should two writers ever meet on one record.
  void write_pending() {
    // Returning early also keeps wrote_ false, so an empty batch does not use up a change number.
    if (pending_.empty()) return;
    // Inserting in the order of the puts makes first_stored follow that order. Versions compare by
    // time, then device: over a stored (100, "a"), an incoming (100, "b") wins, while (99, "z")
    // and an equal (100, "a") change nothing. One statement may hold a key only once, since
    // PostgreSQL refuses to let ON CONFLICT DO UPDATE touch a row twice. Text must be valid UTF-8,
    // or dump() throws.
    lease_->run(
        "INSERT INTO records (account_id, kind, record_id, deleted, body, digest, created_at, updated_at, "
        "device_id, change_number) "
        "SELECT $1, put.record->>0, put.record->>1, (put.record->>2)::boolean, put.record->>3, put.record->>4, "
        "put.record->>5, (put.record->>6)::bigint, put.record->>7, $3::bigint "
        "FROM jsonb_array_elements($2::jsonb) WITH ORDINALITY AS put(record, place) ORDER BY put.place "
        "ON CONFLICT (account_id, kind, record_id) DO UPDATE SET "
        "deleted = excluded.deleted, body = excluded.body, digest = excluded.digest, "
        "created_at = excluded.created_at, updated_at = excluded.updated_at, device_id = excluded.device_id, "
        "change_number = excluded.change_number "
        "WHERE (records.updated_at, records.device_id) < (excluded.updated_at, excluded.device_id)",
        {account_id_, pending_.dump(), number(*stored_change_number_ + 1)});
    pending_ = nlohmann::json::array();
    pending_bytes_ = 0;
    wrote_ = true;
  }

  pg::Pool::Lease lease_;
  std::string account_id_;
  std::optional<std::int64_t> stored_change_number_;  // none: the account does not exist
  // Must be an array even when empty, because its size() is compared with the row limit and its
  // elements are what the statement unpacks.
  nlohmann::json pending_ = nlohmann::json::array();
  std::size_t pending_bytes_ = 0;
  bool wrote_ = false;
  bool committed_ = false;
};

}  // namespace

// Runs work with a leased connection and returns its result. Work may run a second time on another
// connection, so it has to build its result from scratch on each call. The first lease ends with
// the inner block, before the second acquire: in a pool of one connection, the retry would
// otherwise wait for the connection it holds itself.
template <class Work>
auto PgStore::with_connection(Work&& work) {
  {
    auto lease = pool_.acquire();
    try {
      return work(lease);
    } catch (const StoreUnavailable&) {
      // Only a connection that sat idle and is now broken earns a retry. A failure on a fresh
      // connection means the server is really unavailable, and one that left the connection
      // intact, such as a statement over its time limit, would likely just cost the same wait
      // again.
      if (!lease.reused() || !lease->broken()) throw;
    }
  }
  // The server dropped this idle connection (it restarted), and with it every other idle one.
  pool_.drop_idle();
  // A failure from here on goes to the caller; there is no third attempt.
  auto lease = pool_.acquire();
  return work(lease);
}

// Throws when the database cannot be reached or has a newer schema, so a constructed store can
// rely on the tables its statements name.
PgStore::PgStore(const PgSettings& settings)
    : pool_(settings.url, settings.connections, settings.limits, settings.pool_wait) {
  migrate();
}

// Does everything in one transaction. PostgreSQL rolls back table changes as well, so a script
// that fails leaves both the tables and the version as they were. On an exception the connection
// goes back inside its transaction, and the pool closes it, which also frees the lock.
void PgStore::migrate() {
  with_connection([](pg::Pool::Lease& lease) {
    pg::Connection& db = *lease;
    db.run("BEGIN");
    // Comes before the first look at the schema. An instance that had to wait here reads the
    // version the other one committed and finds nothing left to do. COMMIT releases the lock.
    db.run(schema_lock);
    db.run("CREATE TABLE IF NOT EXISTS zembra_schema (version integer NOT NULL)");
    const pg::Result found = db.run("SELECT version FROM zembra_schema");
    const int version = found.rows() == 0 ? 0 : static_cast<int>(found.integer(0, 0));
    if (version > schema_version) {
      throw std::runtime_error("The database was written by a newer service (schema " + std::to_string(version) + ")");
    }
    // Version 0 runs both scripts, version 1 only the second, version 2 neither. They are passed
    // without parameters because libpq accepts several statements in one call only that way.
    if (version < 1) db.run(schema_v1);
    if (version < 2) db.run(schema_v2);
    if (version < schema_version) {
      // Leaves exactly one row, whether the table was new and empty or held an older version.
      db.run("DELETE FROM zembra_schema");
      db.run("INSERT INTO zembra_schema (version) VALUES ($1)", {number(schema_version)});
    }
    db.run("COMMIT");
  });
}

std::optional<Account> PgStore::find_account(std::string_view id) {
  return with_connection([&](pg::Pool::Lease& lease) -> std::optional<Account> {
    const pg::Result found = lease->run("SELECT id, email, name FROM accounts WHERE id = $1", {text(id)});
    if (found.rows() == 0) return std::nullopt;
    return Account{found.text(0, 0), found.text(0, 1), found.text(0, 2)};
  });
}

// The e-mail is compared as given, so it must be spelled, letter case included, as add_account
// stored it.
std::optional<Credentials> PgStore::find_credentials(std::string_view email) {
  return with_connection([&](pg::Pool::Lease& lease) -> std::optional<Credentials> {
    const pg::Result found =
        lease->run("SELECT id, email, name, password_hash FROM accounts WHERE email = $1", {text(email)});
    if (found.rows() == 0) return std::nullopt;
    return Credentials{Account{found.text(0, 0), found.text(0, 1), found.text(0, 2)}, found.text(0, 3)};
  });
}

// Returns false when the e-mail is already taken, even by an account added at the same moment. The
// conflict clause covers only the e-mail, so a duplicate id throws instead.
bool PgStore::add_account(const Credentials& credentials) {
  return with_connection([&](pg::Pool::Lease& lease) {
    return lease
               ->run(
                   "INSERT INTO accounts (id, email, name, password_hash) VALUES ($1, $2, $3, $4) "
                   "ON CONFLICT (email) DO NOTHING RETURNING 1",
                   {credentials.account.id, credentials.account.email, credentials.account.name,
                    credentials.password_hash})
               .rows() == 1;
  });
}

std::vector<Account> PgStore::list_accounts() {
  return with_connection([&](pg::Pool::Lease& lease) {
    // Sorts byte by byte, so the order does not depend on the database's locale.
    const pg::Result found = lease->run("SELECT id, email, name FROM accounts ORDER BY email COLLATE \"C\"");
    std::vector<Account> accounts;
    for (int row = 0; row < found.rows(); ++row) {
      accounts.push_back(Account{found.text(row, 0), found.text(row, 1), found.text(row, 2)});
    }
    return accounts;
  });
}

// Returns false for an unknown account. The DELETE takes its ids from the updated row, so it then
// removes nothing; PostgreSQL carries it out although the final SELECT never refers to it. Tokens
// of every kind go, spent ones included.
bool PgStore::replace_password(std::string_view account_id, std::string_view password_hash) {
  return with_connection([&](pg::Pool::Lease& lease) {
    // One statement: the new password and the revoked tokens are committed together.
    return lease
               ->run(
                   "WITH updated AS (UPDATE accounts SET password_hash = $2 WHERE id = $1 RETURNING id), "
                   "revoked AS (DELETE FROM tokens WHERE account_id IN (SELECT id FROM updated)) "
                   "SELECT 1 FROM updated",
                   {text(account_id), text(password_hash)})
               .rows() == 1;
  });
}

// A push that was still waiting for the row finds it gone, and its first put() throws.
bool PgStore::delete_account(std::string_view account_id) {
  // The row lock waits for a push of the account under way; tokens and records go with the row.
  return with_connection([&](pg::Pool::Lease& lease) {
    return lease->run("DELETE FROM accounts WHERE id = $1 RETURNING 1", {text(account_id)}).rows() == 1;
  });
}

// The account must exist and the digest must be new, or the statement fails and this throws. A
// token without an expiry is stored with NULL.
void PgStore::add_token(const TokenRecord& token) {
  with_connection([&](pg::Pool::Lease& lease) {
    lease->run(
        "INSERT INTO tokens (digest, account_id, kind, expires_at, family, spent) VALUES ($1, $2, $3, $4, $5, $6)",
        {token.digest, token.account_id, text(token_kind_name(token.kind)),
         token.expires_at_ms ? std::optional(number(*token.expires_at_ms)) : std::nullopt, token.family,
         text(token.spent ? "true" : "false")});
  });
}

// Also returns spent and expired tokens; judging them is left to the caller.
std::optional<TokenRecord> PgStore::find_token(std::string_view digest) {
  return with_connection([&](pg::Pool::Lease& lease) -> std::optional<TokenRecord> {
    const pg::Result found =
        lease->run("SELECT account_id, kind, expires_at, family, spent FROM tokens WHERE digest = $1", {text(digest)});
    if (found.rows() == 0) return std::nullopt;
    TokenRecord token{.digest = std::string(digest),
                      .account_id = found.text(0, 0),
                      .kind = token_kind_from(found.text(0, 1)),
                      .expires_at_ms = std::nullopt,
                      .family = found.text(0, 3),
                      .spent = found.boolean(0, 4)};
    // Reading a NULL as an integer would throw, as its text is empty, so it is tested first.
    if (!found.is_null(0, 2)) token.expires_at_ms = found.integer(0, 2);
    return token;
  });
}

// Marks an unspent refresh token as spent and returns true to one caller only. Of two at once, the
// second waits for the row, finds it spent and gets false. The row is kept until forget_at_ms, so
// find_token can still show that a token presented again was spent.
bool PgStore::spend_refresh_token(std::string_view digest, std::int64_t forget_at_ms) {
  return with_connection([&](pg::Pool::Lease& lease) {
    return lease
               ->run(
                   "UPDATE tokens SET spent = true, expires_at = $2 "
                   "WHERE digest = $1 AND kind = 'refresh' AND NOT spent RETURNING 1",
                   {text(digest), number(forget_at_ms)})
               .rows() == 1;
  });
}

void PgStore::revoke_token_family(std::string_view family) {
  with_connection([&](pg::Pool::Lease& lease) { lease->run("DELETE FROM tokens WHERE family = $1", {text(family)}); });
}

void PgStore::revoke_account_tokens(std::string_view account_id) {
  with_connection(
      [&](pg::Pool::Lease& lease) { lease->run("DELETE FROM tokens WHERE account_id = $1", {text(account_id)}); });
}

void PgStore::remove_expired_tokens(std::int64_t now_ms) {
  with_connection([&](pg::Pool::Lease& lease) {
    // The limit itself counts as expired: at 1000, a token expiring at 1000 goes and one expiring
    // at 1001 stays.
    lease->run("DELETE FROM tokens WHERE expires_at IS NOT NULL AND expires_at <= $1", {number(now_ms)});
  });
}

// Columns not yet filled come back as empty strings, so an empty challenge or digest means none is
// bound. Expired sessions are returned until they are removed.
std::optional<SignInSession> PgStore::find_sign_in(std::string_view id) {
  return with_connection([&](pg::Pool::Lease& lease) -> std::optional<SignInSession> {
    const pg::Result found = lease->run(
        "SELECT state, coalesce(account_id, ''), expires_at, coalesce(challenge, ''), coalesce(browser_digest, ''), "
        "coalesce(form_digest, '') FROM sign_ins WHERE id = $1",
        {text(id)});
    if (found.rows() == 0) return std::nullopt;
    return SignInSession{.id = std::string(id),
                         .state = sign_in_state_from(found.text(0, 0)),
                         .account_id = found.text(0, 1),
                         .expires_at_ms = found.integer(0, 2),
                         .challenge = found.text(0, 3),
                         .browser_digest = found.text(0, 4),
                         .form_digest = found.text(0, 5)};
  });
}

// Opening an id that exists changes nothing: its state and its original expiry stay.
void PgStore::open_sign_in(std::string_view id, std::int64_t expires_at_ms) {
  with_connection([&](pg::Pool::Lease& lease) {
    lease->run(
        "INSERT INTO sign_ins (id, state, account_id, expires_at) VALUES ($1, $2, NULL, $3) "
        "ON CONFLICT (id) DO NOTHING",
        {text(id), text(sign_in_state_name(SignInState::pending)), number(expires_at_ms)});
  });
}

// The first challenge stays for good, and repeating it succeeds. After "abc" is bound, binding
// "abc" again returns true and "xyz" returns false. An unknown id returns false.
bool PgStore::bind_sign_in_challenge(std::string_view id, std::string_view challenge) {
  return with_connection([&](pg::Pool::Lease& lease) {
    lease->run("UPDATE sign_ins SET challenge = $2 WHERE id = $1 AND challenge IS NULL", {text(id), text(challenge)});
    // A statement of its own: it sees the challenge whoever won has committed.
    const pg::Result held = lease->run("SELECT challenge FROM sign_ins WHERE id = $1", {text(id)});
    return held.rows() == 1 && !held.is_null(0, 0) && held.text(0, 0) == challenge;
  });
}

// Succeeds once per sign-in. Unlike a challenge, binding the same browser again returns false.
bool PgStore::bind_sign_in_browser(std::string_view id, std::string_view browser_digest, std::string_view form_digest) {
  return with_connection([&](pg::Pool::Lease& lease) {
    return lease
               ->run(
                   "UPDATE sign_ins SET browser_digest = $2, form_digest = $3 "
                   "WHERE id = $1 AND browser_digest IS NULL RETURNING 1",
                   {text(id), text(browser_digest), text(form_digest)})
               .rows() == 1;
  });
}

// Swaps the form digest, for the bound browser only. With an expected digest it works once: if f1
// is stored, the first call expecting f1 stores f2 and returns true, and a repeat expecting f1
// returns false. Without one, whatever form was stored is replaced.
bool PgStore::replace_sign_in_form(std::string_view id, std::string_view browser_digest,
                                   std::optional<std::string_view> expected_form_digest,
                                   std::string_view new_form_digest) {
  return with_connection([&](pg::Pool::Lease& lease) {
    return lease
               ->run(
                   "UPDATE sign_ins SET form_digest = $3 WHERE id = $1 AND browser_digest = $2 "
                   "AND ($4::text IS NULL OR form_digest = $4::text) RETURNING 1",
                   {text(id), text(browser_digest), text(new_form_digest),
                    expected_form_digest ? std::optional(text(*expected_form_digest)) : std::nullopt})
               .rows() == 1;
  });
}

// Moves the sign-in only if it is still in the state the caller expects, so one of two competing
// calls gets false. An empty account_id turns into NULL in the statement and keeps the account
// already stored.
bool PgStore::advance_sign_in(std::string_view id, SignInState from, SignInState to, std::string_view account_id) {
  return with_connection([&](pg::Pool::Lease& lease) {
    return lease
               ->run(
                   "UPDATE sign_ins SET state = $3, account_id = coalesce(nullif($4, ''), account_id) "
                   "WHERE id = $1 AND state = $2 RETURNING 1",
                   {text(id), text(sign_in_state_name(from)), text(sign_in_state_name(to)), text(account_id)})
               .rows() == 1;
  });
}

void PgStore::remove_expired_sign_ins(std::int64_t now_ms) {
  with_connection(
      [&](pg::Pool::Lease& lease) { lease->run("DELETE FROM sign_ins WHERE expires_at <= $1", {number(now_ms)}); });
}

// Opens the transaction and locks the account's row, waiting for another push of the account to
// end. An unknown account gives a batch without a change number.
std::unique_ptr<RecordBatch> PgStore::begin_records(std::string_view account_id) {
  return with_connection([&](pg::Pool::Lease& lease) -> std::unique_ptr<RecordBatch> {
    lease->run("BEGIN");
    const pg::Result locked =
        lease->run("SELECT change_number FROM accounts WHERE id = $1 FOR UPDATE", {text(account_id)});
    const auto change_number = locked.rows() == 1 ? std::optional(locked.integer(0, 0)) : std::nullopt;
    // The batch takes over the connection, leaving with_connection's lease empty with nothing to
    // give back. The connection stays out of the pool, and the batch must not outlive this store,
    // because its lease refers to the pool.
    return std::make_unique<PgRecordBatch>(std::move(lease), std::string(account_id), change_number);
  });
}

RecordChanges PgStore::read_records(std::string_view account_id, const std::vector<RecordKind>& kinds,
                                    std::optional<std::int64_t> after) {
  // Builds a PostgreSQL array literal such as {a,b}; a size above 1 means a name already follows
  // the brace. Names go in unquoted, so they must not contain commas, braces or quotes.
  std::string kind_list = "{";
  for (RecordKind kind : kinds) {
    if (kind_list.size() > 1) kind_list += ',';
    kind_list += record_kind_name(kind);
  }
  kind_list += '}';
  // With the account at 7, after = 5 reads the records numbered 6 and 7, after = 7 reads none, and
  // after = 9 or none at all reads everything, as the comparison then falls back to -1. The LEFT
  // JOIN returns a row even when no record matches, so the change number still arrives.
  return with_connection([&](pg::Pool::Lease& lease) {
    // One statement, so the change number and the records come from one snapshot. A number the
    // account never reached comes from elsewhere (another database): everything is read.
    const pg::Result found = lease->run(
        "WITH latest AS (SELECT coalesce((SELECT change_number FROM accounts WHERE id = $1), 0) AS number) "
        "SELECT latest.number, records.kind, records.body FROM latest LEFT JOIN records "
        "ON records.account_id = $1 AND records.kind = ANY($2::text[]) "
        "AND records.change_number > CASE WHEN $3::bigint <= latest.number THEN $3::bigint ELSE -1 END "
        "ORDER BY records.first_stored",
        {text(account_id), kind_list, after ? std::optional(number(*after)) : std::nullopt});
    RecordChanges changes{.bodies = {}, .change_number = found.rows() > 0 ? found.integer(0, 0) : 0};
    // Gives each requested kind an entry, even if it stays empty.
    for (RecordKind kind : kinds) changes.bodies[kind];
    for (int row = 0; row < found.rows(); ++row) {
      // The row that carries only the change number has no kind.
      if (found.is_null(row, 1)) continue;
      const std::string kind = found.text(row, 1);
      // Kinds should be distinct: one listed twice would receive its bodies twice.
      for (RecordKind candidate : kinds) {
        if (record_kind_name(candidate) == kind) changes.bodies[candidate].push_back(found.text(row, 2));
      }
    }
    return changes;
  });
}

// Sends the account's id to every connection listening on the channel. Call it after the batch is
// committed, or a listener could read before the new records are visible.
void PgStore::announce(std::string_view account_id) {
  with_connection([&](pg::Pool::Lease& lease) {
    lease->run("SELECT pg_notify($1, $2)", {text(notice_channel), text(account_id)});
  });
}

// Works only while the sign-in is pending. A new attempt overwrites the previous one, whose state
// digest then finds nothing any more.
bool PgStore::start_provider_attempt(std::string_view id, const ProviderAttempt& attempt) {
  return with_connection([&](pg::Pool::Lease& lease) {
    return lease
               ->run(
                   "UPDATE sign_ins SET provider_state = $3, provider_browser = $4, provider_issuer = $5, "
                   "provider_nonce = $6, provider_verifier = $7, provider_redirect = $8 "
                   "WHERE id = $1 AND state = $2 RETURNING 1",
                   {text(id), text(sign_in_state_name(SignInState::pending)), text(attempt.state_digest),
                    text(attempt.browser_digest), text(attempt.issuer), text(attempt.nonce),
                    text(attempt.code_verifier), text(attempt.redirect_uri)})
               .rows() == 1;
  });
}

// Only looks the attempt up; take_provider_attempt is what uses it up. Neither the sign-in's state
// nor its expiry is checked here.
std::optional<ProviderAttempt> PgStore::find_provider_attempt(std::string_view id, std::string_view state_digest) {
  return with_connection([&](pg::Pool::Lease& lease) -> std::optional<ProviderAttempt> {
    const pg::Result found = lease->run(
        "SELECT provider_browser, provider_issuer, provider_nonce, provider_verifier, provider_redirect "
        "FROM sign_ins WHERE id = $1 AND provider_state = $2",
        {text(id), text(state_digest)});
    if (found.rows() == 0) return std::nullopt;
    return ProviderAttempt{.state_digest = std::string(state_digest),
                           .browser_digest = found.text(0, 0),
                           .issuer = found.text(0, 1),
                           .nonce = found.text(0, 2),
                           .code_verifier = found.text(0, 3),
                           .redirect_uri = found.text(0, 4)};
  });
}

// Clearing provider_state in the statement that matches it lets one caller succeed: a second call
// with the same digest finds no row and returns false.
bool PgStore::take_provider_attempt(std::string_view id, std::string_view state_digest) {
  return with_connection([&](pg::Pool::Lease& lease) {
    return lease
               ->run(
                   "UPDATE sign_ins SET provider_state = NULL, provider_browser = NULL, provider_issuer = NULL, "
                   "provider_nonce = NULL, provider_verifier = NULL, provider_redirect = NULL "
                   "WHERE id = $1 AND provider_state = $2 RETURNING 1",
                   {text(id), text(state_digest)})
               .rows() == 1;
  });
}

}  // namespace zembra::service
