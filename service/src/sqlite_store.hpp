/*
 * Declares a store that keeps accounts, tokens, sign-ins and records in one SQLite file and shares
 * it among threads. Reading methods borrow a connection from the pool through a Lease, which hands
 * it back when it goes out of scope. Writing goes through the single writer connection, with a
 * mutex beside it to let one thread in at a time. The per-account locks add an order of their own,
 * so that work on one account can be serialized over a longer stretch than one statement.
 */
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sqlite.hpp"
#include "store.hpp"

namespace zembra::service {

// Connections for reading, each used by one thread at a time; in WAL mode they read while a
// write is under way, so a long push never holds up another account's pull or token check.
class ReadConnections {
 public:
  // Keeps the path and opens nothing yet, so building a pool cannot fail on the database.
  explicit ReadConnections(std::filesystem::path file) : file_(std::move(file)) {}

  // Owns one connection while a thread reads with it. It refers back to the pool, so the pool must
  // outlive it. With copying deleted and no move declared, acquire() has to return it as a fresh
  // temporary.
  class Lease {
   public:
    Lease(ReadConnections& pool, std::unique_ptr<sqlite::Database> database)
        : pool_(pool), database_(std::move(database)) {}
    // Runs during stack unwinding too, so a read that throws still returns its connection.
    ~Lease() { pool_.give_back(std::move(database_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    sqlite::Database& operator*() const { return *database_; }

   private:
    ReadConnections& pool_;
    std::unique_ptr<sqlite::Database> database_;
  };

  Lease acquire();

 private:
  void give_back(std::unique_ptr<sqlite::Database> database);

  std::filesystem::path file_;
  std::mutex mutex_;
  // Holds the connections not lent out; a lent one belongs to its Lease and is absent here.
  std::vector<std::unique_ptr<sqlite::Database>> idle_;
};

// One mutex per account, alive while someone holds or waits for it.
class AccountLocks {
 public:
  class Held {
   public:
    Held(AccountLocks& locks, std::string account_id);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    AccountLocks& locks_;
    std::string account_id_;
    // Destroyed after the body of ~Held has run, so if that body removes the Entry it must unlock
    // first: a mutex may not be destroyed while locked.
    std::unique_lock<std::mutex> lock_;
  };

 private:
  // Kept behind a pointer in the map because a mutex can be neither copied nor moved.
  struct Entry {
    std::mutex mutex;
    // Counts holders and waiters alike, since an Entry dropped while a thread still waits would
    // take the mutex away from under it.
    std::size_t users = 0;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

// The embedded store: one SQLite file in WAL mode; one connection writes (under a mutex),
// pooled connections read.
class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::filesystem::path& file);  // creates or migrates; throws std::runtime_error

  std::optional<Account> find_account(std::string_view id) override;
  std::optional<Credentials> find_credentials(std::string_view email) override;
  bool add_account(const Credentials& credentials) override;
  std::vector<Account> list_accounts() override;
  bool replace_password(std::string_view account_id, std::string_view password_hash) override;
  bool delete_account(std::string_view account_id) override;

  void add_token(const TokenRecord& token) override;
  std::optional<TokenRecord> find_token(std::string_view digest) override;
  bool spend_refresh_token(std::string_view digest, std::int64_t forget_at_ms) override;
  void revoke_token_family(std::string_view family) override;
  void revoke_account_tokens(std::string_view account_id) override;
  void remove_expired_tokens(std::int64_t now_ms) override;

  std::optional<SignInSession> find_sign_in(std::string_view id) override;
  void open_sign_in(std::string_view id, std::int64_t expires_at_ms) override;
  bool bind_sign_in_challenge(std::string_view id, std::string_view challenge) override;
  bool bind_sign_in_browser(std::string_view id, std::string_view browser_digest,
                            std::string_view form_digest) override;
  bool replace_sign_in_form(std::string_view id, std::string_view browser_digest,
                            std::optional<std::string_view> expected_form_digest,
                            std::string_view new_form_digest) override;
  bool advance_sign_in(std::string_view id, SignInState from, SignInState to, std::string_view account_id) override;
  void remove_expired_sign_ins(std::int64_t now_ms) override;
  bool start_provider_attempt(std::string_view id, const ProviderAttempt& attempt) override;
  std::optional<ProviderAttempt> find_provider_attempt(std::string_view id, std::string_view state_digest) override;
  bool take_provider_attempt(std::string_view id, std::string_view state_digest) override;

  std::unique_ptr<RecordBatch> begin_records(std::string_view account_id) override;
  RecordChanges read_records(std::string_view account_id, const std::vector<RecordKind>& kinds,
                             std::optional<std::int64_t> after) override;

 private:
  void migrate();

  std::mutex write_mutex_;
  // Built before readers_ and destroyed after it, so the pool's idle connections are gone before
  // the writer goes.
  sqlite::Database writer_;
  ReadConnections readers_;
  AccountLocks account_locks_;
};

}  // namespace zembra::service
