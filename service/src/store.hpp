#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::service {

// The lists a push may carry, named as in the request body.
enum class RecordKind { profiles, transactions, categories, goals, planned_expenses, activity_logs };

inline constexpr std::array<RecordKind, 6> all_record_kinds{
    RecordKind::profiles, RecordKind::transactions,     RecordKind::categories,
    RecordKind::goals,    RecordKind::planned_expenses, RecordKind::activity_logs};

std::string_view record_kind_name(RecordKind kind);

struct Account {
  std::string id;  // 16 lower-case hex characters: safe as a folder name
  std::string email;
  std::string name;
};

struct Credentials {
  Account account;
  std::string password_hash;
};

enum class TokenKind { access, refresh };

struct TokenRecord {
  std::string digest;  // the token itself is never stored
  std::string account_id;
  TokenKind kind = TokenKind::access;
  std::optional<std::int64_t> expires_at_ms;  // none: does not expire
};

enum class SignInState { pending, signed_in, cancelled, consumed };

struct SignInSession {
  std::string id;
  SignInState state = SignInState::pending;
  std::string account_id;  // set once the form bound it
  std::int64_t expires_at_ms = 0;
};

struct StoredRecord {
  bool deleted = false;
  std::string body;            // the record's JSON text
  std::string content_digest;  // of the record without `updatedAt`
  std::string created_at;      // JSON text of `createdAt` as first stored; empty when it had none
};

// All-or-nothing writes to one account's records: nothing is kept unless commit() is called.
class RecordBatch {
 public:
  virtual ~RecordBatch() = default;
  virtual std::optional<StoredRecord> find(RecordKind kind, std::string_view id) = 0;  // body left empty
  virtual void put(RecordKind kind, std::string_view id, const StoredRecord& record) = 0;
  virtual void commit() = 0;
};

using RecordBodies = std::map<RecordKind, std::vector<std::string>>;

// Where accounts, tokens, sign-in sessions and synced records live. Implementations are
// safe to call from several threads.
class Store {
 public:
  virtual ~Store() = default;

  virtual std::optional<Account> find_account(std::string_view id) = 0;
  virtual std::optional<Credentials> find_credentials(std::string_view email) = 0;
  virtual bool add_account(const Credentials& credentials) = 0;  // false: the e-mail is taken

  virtual void add_token(const TokenRecord& token) = 0;
  virtual std::optional<TokenRecord> find_token(std::string_view digest) = 0;
  virtual void remove_expired_tokens(std::int64_t now_ms) = 0;

  virtual std::optional<SignInSession> find_sign_in(std::string_view id) = 0;
  virtual void open_sign_in(std::string_view id, std::int64_t expires_at_ms) = 0;  // no-op when it exists
  // Moves a session from one state to another; false when it was not in `from` (someone else won).
  virtual bool advance_sign_in(std::string_view id, SignInState from, SignInState to,
                               std::string_view account_id) = 0;
  virtual void remove_expired_sign_ins(std::int64_t now_ms) = 0;

  virtual std::unique_ptr<RecordBatch> begin_records(std::string_view account_id) = 0;
  // One consistent read of the given kinds, each in the order the records were first stored.
  virtual RecordBodies read_records(std::string_view account_id, const std::vector<RecordKind>& kinds) = 0;
};

}  // namespace zembra::service
