/*
 * Works on the accounts of a database directly, for an operator at a command line.
 * run_accounts_command checks the words before anything else, then initialises crypto, opens the
 * store and only then looks up the account, so a usage mistake touches no database. Results go to
 * `out`, and the messages written here about bad usage, a bad database or an unknown account go to
 * `err`. It returns 2 for wrong usage, 1 for a failure and 0 for success.
 */
#include "zembra/service/accounts_command.hpp"

#include "accounts.hpp"
#include "crypto.hpp"
#include "pg.hpp"
#include "pg_store.hpp"
#include "sqlite_store.hpp"

namespace zembra::service {
namespace {

constexpr std::size_t reset_password_length = 20;  // of base64url: 120 random bits

// The account of an e-mail as typed by the operator, or an error on `err`.
std::optional<Account> account_of(Store& store, const std::string& typed, std::ostream& err) {
  // An address that cannot be normalised and one without an account get the same message, which
  // repeats the text as typed.
  const auto email = accounts::normalised_email(typed);
  const auto credentials = email ? store.find_credentials(*email) : std::nullopt;
  if (!credentials) {
    err << "zembra-service: no account with the e-mail " << typed << '\n';
    return std::nullopt;
  }
  return credentials->account;
}

// The database named, or an error on `err`: a PostgreSQL URL, or a SQLite file that exists (an
// operator's typing mistake must not leave a new empty database behind).
std::unique_ptr<Store> open_database(const std::filesystem::path& database, std::ostream& err) {
  if (pg::is_url(database.native())) {
    return std::make_unique<PgStore>(
        PgSettings{.url = database.native(), .connections = 1, .limits = {}, .pool_wait = PgSettings{}.pool_wait});
  }
  if (database.native().find("://") != std::string::npos) {
    err << "zembra-service: accounts commands work on a SQLite file or a postgresql:// database\n";
    return nullptr;
  }
  if (!std::filesystem::is_regular_file(database)) {
    err << "zembra-service: no database at " << database.string() << '\n';
    return nullptr;
  }
  return std::make_unique<SqliteStore>(database);
}

}  // namespace

int run_accounts_command(const std::filesystem::path& database, const std::vector<std::string>& words,
                         std::ostream& out, std::ostream& err) {
  // The word counts matter later: past this check words[1] exists unless the command is list.
  const bool known = (words.size() == 1 && words[0] == "list") ||
                     (words.size() == 2 && (words[0] == "reset-password" || words[0] == "delete"));
  if (!known) {
    err << "zembra-service: accounts needs list, reset-password EMAIL or delete EMAIL\n";
    return 2;
  }
  crypto::initialise();
  const std::unique_ptr<Store> opened = open_database(database, err);
  if (!opened) return 1;
  Store& store = *opened;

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
    // The password is printed only once the store has accepted its hash, and this output is the
    // one place where its plain text appears.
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
