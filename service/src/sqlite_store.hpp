#pragma once

#include <filesystem>
#include <mutex>

#include "sqlite.hpp"
#include "store.hpp"

namespace zembra::service {

// The embedded store: one SQLite file in WAL mode, one connection shared under a mutex.
class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::filesystem::path& file);  // creates or migrates; throws std::runtime_error

  std::optional<Account> find_account(std::string_view id) override;
  std::optional<Credentials> find_credentials(std::string_view email) override;
  bool add_account(const Credentials& credentials) override;

  void add_token(const TokenRecord& token) override;
  std::optional<TokenRecord> find_token(std::string_view digest) override;
  void remove_expired_tokens(std::int64_t now_ms) override;

  std::optional<SignInSession> find_sign_in(std::string_view id) override;
  void open_sign_in(std::string_view id, std::int64_t expires_at_ms) override;
  bool advance_sign_in(std::string_view id, SignInState from, SignInState to,
                       std::string_view account_id) override;
  void remove_expired_sign_ins(std::int64_t now_ms) override;

  std::unique_ptr<RecordBatch> begin_records(std::string_view account_id) override;
  RecordBodies read_records(std::string_view account_id, const std::vector<RecordKind>& kinds) override;

 private:
  void migrate();

  std::mutex mutex_;
  sqlite::Database database_;
};

}  // namespace zembra::service
