#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::service {

// The lists a push may carry, named as in the request body.
enum class RecordKind {
  profiles,
  transactions,
  categories,
  goals,
  planned_expenses,
  activity_logs,
  statement_rules,  // category rules of the statement import
  column_mappings,  // saved column layouts of banks' CSV files
  deleted_imports,  // import ids of imported transactions since deleted, so no import brings them back
};

inline constexpr std::array<RecordKind, 9> all_record_kinds{
    RecordKind::profiles,        RecordKind::transactions,     RecordKind::categories,
    RecordKind::goals,           RecordKind::planned_expenses, RecordKind::activity_logs,
    RecordKind::statement_rules, RecordKind::column_mappings,  RecordKind::deleted_imports};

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
  // The tokens of one device's sign-in and their renewals: revoked together.
  std::string family;
  bool spent = false;  // a refresh token already exchanged for a newer one
};

// refused: the login page was opened by a second browser, so the address was known to someone else.
enum class SignInState { pending, signed_in, cancelled, consumed, refused };

// How token kinds and sign-in states are written in either database.
std::string_view token_kind_name(TokenKind kind);
TokenKind token_kind_from(std::string_view name);
std::string_view sign_in_state_name(SignInState state);
SignInState sign_in_state_from(std::string_view name);

struct SignInSession {
  std::string id;
  SignInState state = SignInState::pending;
  std::string account_id;  // set once the form bound it
  std::int64_t expires_at_ms = 0;
  std::string challenge;       // from the login address; only the poll holding its verifier gets the tokens
  std::string browser_digest;  // of the cookie given to the browser that opened the login page first
  std::string form_digest;     // of the one-time token in the form that browser was last shown
};

// A sign-in sent on to an identity provider: what the browser's return from there must match.
struct ProviderAttempt {
  std::string state_digest;    // of the `state` the provider hands back
  std::string browser_digest;  // of the cookie given to the browser sent there
  std::string issuer;
  std::string nonce;
  std::string code_verifier;
  std::string redirect_uri;
};

struct StoredRecord {
  bool deleted = false;
  std::int64_t updated_at = 0;  // when the record was really last changed (epoch ms)
  std::string device_id;        // the device that changed it; "" when unknown
  std::string body;             // the record's JSON text
  std::string content_digest;   // of the record without `updatedAt` and `deviceId`
  std::string created_at;       // JSON text of `createdAt` as first stored; empty when it had none
};

struct RecordKey {
  RecordKind kind;
  std::string id;
};

// All-or-nothing writes to one account's records: nothing is kept unless commit() is called.
// While a batch lives, no other batch of the same account can begin, so a push decides on
// what it read without another push of the account slipping in between.
class RecordBatch {
 public:
  virtual ~RecordBatch() = default;
  // The stored versions of the keys, in their order, read in one query (bodies left empty).
  virtual std::vector<std::optional<StoredRecord>> find(const std::vector<RecordKey>& keys) = 0;
  // Every record put in one batch gets the same new change number of the account.
  virtual void put(RecordKind kind, std::string_view id, const StoredRecord& record) = 0;
  virtual void commit() = 0;
};

using RecordBodies = std::map<RecordKind, std::vector<std::string>>;

struct RecordChanges {
  RecordBodies bodies;         // each kind in the order its records were first stored
  std::int64_t change_number;  // the account's latest change number at the time of the read
};

// The store cannot answer now (its database unreachable, restarting or overloaded); the same
// request may succeed later, so it is answered 503 rather than as a fault.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where accounts, tokens, sign-in sessions and synced records live. Implementations are
// safe to call from several threads.
class Store {
 public:
  virtual ~Store() = default;

  virtual std::optional<Account> find_account(std::string_view id) = 0;
  virtual std::optional<Credentials> find_credentials(std::string_view email) = 0;
  virtual bool add_account(const Credentials& credentials) = 0;  // false: the e-mail is taken
  virtual std::vector<Account> list_accounts() = 0;              // by e-mail
  // Sets the password and revokes every token of the account, in one transaction; false: no such account.
  virtual bool replace_password(std::string_view account_id, std::string_view password_hash) = 0;
  // Removes the account with its tokens and records; false: no such account.
  virtual bool delete_account(std::string_view account_id) = 0;

  virtual void add_token(const TokenRecord& token) = 0;
  // Only tokens of an account that still exists are found.
  virtual std::optional<TokenRecord> find_token(std::string_view digest) = 0;
  // Marks an unspent refresh token spent, to be forgotten at `forget_at_ms`; false when it was not
  // an unspent refresh token (someone else spent it first).
  virtual bool spend_refresh_token(std::string_view digest, std::int64_t forget_at_ms) = 0;
  virtual void revoke_token_family(std::string_view family) = 0;
  virtual void revoke_account_tokens(std::string_view account_id) = 0;
  virtual void remove_expired_tokens(std::int64_t now_ms) = 0;

  virtual std::optional<SignInSession> find_sign_in(std::string_view id) = 0;
  virtual void open_sign_in(std::string_view id, std::int64_t expires_at_ms) = 0;  // no-op when it exists
  // Sets the session's challenge unless it has one; false when it holds another.
  virtual bool bind_sign_in_challenge(std::string_view id, std::string_view challenge) = 0;
  // Binds the session to the first browser that opens its page; false when one is bound already.
  virtual bool bind_sign_in_browser(std::string_view id, std::string_view browser_digest,
                                    std::string_view form_digest) = 0;
  // Replaces the form token of the bound browser's page; with `expected_form_digest` only while the
  // session still holds that one (each form is good for one post). False when it did not match.
  virtual bool replace_sign_in_form(std::string_view id, std::string_view browser_digest,
                                    std::optional<std::string_view> expected_form_digest,
                                    std::string_view new_form_digest) = 0;
  // Moves a session from one state to another; false when it was not in `from` (someone else won).
  virtual bool advance_sign_in(std::string_view id, SignInState from, SignInState to, std::string_view account_id) = 0;
  virtual void remove_expired_sign_ins(std::int64_t now_ms) = 0;
  // Hands a pending session to an identity provider, replacing an earlier attempt; false when the
  // session is no longer pending.
  virtual bool start_provider_attempt(std::string_view id, const ProviderAttempt& attempt) = 0;
  virtual std::optional<ProviderAttempt> find_provider_attempt(std::string_view id, std::string_view state_digest) = 0;
  // Forgets the attempt, so its return counts once; false when it is gone (someone else took it).
  virtual bool take_provider_attempt(std::string_view id, std::string_view state_digest) = 0;

  virtual std::unique_ptr<RecordBatch> begin_records(std::string_view account_id) = 0;
  // One consistent read of the given kinds: the records whose stored version changed after
  // the change number `after` (all of them without it, or when `after` is beyond the account's).
  virtual RecordChanges read_records(std::string_view account_id, const std::vector<RecordKind>& kinds,
                                     std::optional<std::int64_t> after) = 0;
};

}  // namespace zembra::service
