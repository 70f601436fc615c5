#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace zembra::service {

// The operator's account commands on a service's database (a SQLite file or a postgresql:// URL), for a service without
// e-mail to reset a forgotten password: `list`, `reset-password EMAIL` (prints a new random password once; every device
// of the account is signed out) and `delete EMAIL` (the account and all its records). Answers the
// exit status: 0 done, 1 refused (no such account, no database), 2 a wrong command.
int run_accounts_command(const std::filesystem::path& database, const std::vector<std::string>& words,
                         std::ostream& out, std::ostream& err);

}  // namespace zembra::service
