#include "zembra/service/accounts_command.hpp"

#include "accounts.hpp"
#include "crypto.hpp"
#include "sqlite_store.hpp"

namespace zembra::service {
namespace {

constexpr std::size_t reset_password_length = 20;  // of base64url: 120 random bits

// The account of an e-mail as typed by the operator, or an error on `err`.
std::optional<Account> account_of(Store& store, const std::string& typed, std::ostream& err) {
  const auto email = accounts::normalised_email(typed);
  const auto credentials = email ? store.find_credentials(*email) : std::nullopt;
  if (!credentials) {
    err << "zembra-service: no account with the e-mail " << typed << '\n';
    return std::nullopt;
  }
  return credentials->account;
}

}  // namespace

int run_accounts_command(const std::filesystem::path& database, const std::vector<std::string>& words,
                         std::ostream& out, std::ostream& err) {
  const bool known = (words.size() == 1 && words[0] == "list") ||
                     (words.size() == 2 && (words[0] == "reset-password" || words[0] == "delete"));
  if (!known) {
    err << "zembra-service: accounts needs list, reset-password EMAIL or delete EMAIL\n";
    return 2;
  }
  if (database.string().find("://") != std::string::npos) {
    err << "zembra-service: accounts commands work on a SQLite database file\n";
    return 1;
  }
  // An operator's typing mistake must not leave a new empty database behind.
  if (!std::filesystem::is_regular_file(database)) {
    err << "zembra-service: no database at " << database.string() << '\n';
    return 1;
  }
  crypto::initialise();
  SqliteStore store(database);

  if (words[0] == "list") {
    for (const Account& account : store.list_accounts()) {
      out << account.email << '\t' << account.name << '\t' << account.id << '\n';
    }
    return 0;
  }
  const auto account = account_of(store, words[1], err);
  if (!account) return 1;
  if (words[0] == "reset-password") {
    const std::string password = crypto::random_token().substr(0, reset_password_length);
    if (!store.replace_password(account->id, crypto::hash_password(password))) return 1;
    out << "New password for " << account->email << ": " << password << '\n'
        << "Every device of the account was signed out.\n";
    return 0;
  }
  if (!store.delete_account(account->id)) return 1;
  out << "Deleted the account " << account->email << " and all its records.\n";
  return 0;
}

}  // namespace zembra::service
