#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "pg.hpp"
#include "store.hpp"

namespace zembra::service {

struct PgSettings {
  std::string url;  // postgresql://…
  std::size_t connections = 16;
  pg::Limits limits;
  std::chrono::milliseconds pool_wait{10'000};  // for a free connection, before answering "busy"
};

// The channel every instance listens on; a notification's payload is the changed account's id.
inline constexpr const char* notice_channel = "zembra_sync";

// The store for several service instances sharing one PostgreSQL database. A push locks its
// account's row for its whole transaction, which orders pushes of one account across
// instances and gives each its change number.
class PgStore final : public Store {
 public:
  explicit PgStore(const PgSettings& settings);  // creates or migrates the schema; throws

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

  // Tells every instance listening on the database that the account changed; throws when the
  // database cannot be told.
  void announce(std::string_view account_id);
  // After the database came back: the idle connections all belong to the server that went away.
  void forget_idle_connections() { pool_.drop_idle(); }

 private:
  void migrate();
  // Runs the work on a pooled connection; once more on a fresh one when an idle connection
  // turns out to have been dropped by the server.
  template <class Work>
  auto with_connection(Work&& work);

  pg::Pool pool_;
};

}  // namespace zembra::service
