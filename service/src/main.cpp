// zembra-service: the account and sync service on its own, for several devices.
#include <cctype>
#include <csignal>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/service/accounts_command.hpp"
#include "zembra/service/service.hpp"

namespace {

// The default port, database and origin written here are set in parse_arguments, and the database
// again in accounts, so the text and the code have to change together.
constexpr std::string_view usage = R"(Usage: zembra-service [options]
       zembra-service accounts [--db PATH|URL] list | reset-password EMAIL | delete EMAIL

Serves sign-in, sync, live change notices and the update check for Zembra.

Options:
  --listen ADDR:PORT        address to listen on (default 127.0.0.1:8787; port 0 lets the OS pick)
  --db PATH|URL             SQLite database file, created if missing (default zembra-service.db),
                            or postgresql://USER@HOST/DB for several instances sharing one database
  --db-connections N        PostgreSQL connections this instance may hold open (default 16)
  --update-manifest PATH    JSON file describing the latest installer (default: no updates)
  --releases DIR            serve the installer files in DIR at /releases/NAME
  --allow-origin ORIGIN     page origin allowed to call the service; repeatable
                            (default: zembra://app, the app's own origin)
  --token-lifetime SECONDS  lifetime of access tokens (default 3600)
  --oidc-issuer URL         offer sign-in through this OpenID Connect issuer (https; http only
                            on a loopback address); repeatable, and the options below describe
                            the issuer named last
  --oidc-client-id ID       the client id this service is registered under at the issuer
  --oidc-client-secret-file PATH
                            file holding the client secret (leave out for a public client)
  --oidc-client-secret S    the client secret itself; other local users can read a command
                            line, so prefer the file
  --oidc-name NAME          the issuer's name on the sign-in page (default: its host)
  --public-url URL          the service's address as browsers reach it, e.g. behind a reverse
                            proxy (default: http:// and the Host browsers ask for); an issuer
                            sends browsers back to URL/api/auth/oidc/callback
  --per-address N,IDLE      connections one client address may hold, and how many of them
                            idle (default 256,64; raise behind a reverse proxy)
  --live-channel-opens N,RATE
                            live channels one client address may open at once, then per
                            second (default 60,1; raise behind a reverse proxy)
  --help                    show this text

When ready it prints "listening on http://ADDR:PORT" on stdout; logs go to stderr.

accounts: lists the accounts of the database, gives one a new random password (printed once;
its devices are signed out), or deletes one with all its records.
)";

struct Arguments {
  zembra::service::Options options;
  bool help = false;
};

// Ends the process with status 2, which sets a bad command line apart from the 1 that main returns
// for a failure at run time. Being noreturn, it lets the callers below go on after a check without
// an else branch.
[[noreturn]] void usage_error(const std::string& message) {
  std::cerr << "zembra-service: " << message << "\nTry --help.\n";
  std::exit(2);
}

// Splits at the last colon, because an IPv6 address holds colons itself; the square brackets
// around one are dropped here and put back by shown_address. The address only has to be non-empty;
// its form is not looked at here.
void set_listen(zembra::service::Options& options, std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) usage_error("--listen needs ADDR:PORT");
  std::string address(text.substr(0, colon));
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  const std::string port(text.substr(colon + 1));
  char* end = nullptr;
  const unsigned long number = std::strtoul(port.c_str(), &end, 10);
  // The range has to be checked before the cast below, which would turn 65536 into 0, the value
  // that lets the OS pick a port. The test of *end refuses trailing text, as in 80x.
  if (address.empty() || port.empty() || *end != '\0' || number > 65535) usage_error("bad --listen value");
  options.address = address;
  options.port = static_cast<unsigned short>(number);
}

// For "256,64" the first strtoul stops at the comma and the second reads from the character after
// it. A missing number comes out as 0, so "256," and ",64" are both refused by the zero tests.
void set_per_address(zembra::service::Options& options, const std::string& text) {
  char* end = nullptr;
  const unsigned long connections = std::strtoul(text.c_str(), &end, 10);
  if (*end != ',') usage_error("--per-address needs N,IDLE");
  const unsigned long idle = std::strtoul(end + 1, &end, 10);
  if (*end != '\0' || connections == 0 || idle == 0) usage_error("--per-address needs two positive numbers N,IDLE");
  options.max_connections_per_address = connections;
  options.max_idle_connections_per_address = idle;
}

// The first number is a whole count, but the second may be a fraction: "60,0.5" means 60 at once,
// then one every two seconds.
void set_live_channel_opens(zembra::service::Options& options, const std::string& text) {
  char* end = nullptr;
  const unsigned long burst = std::strtoul(text.c_str(), &end, 10);
  if (*end != ',') usage_error("--live-channel-opens needs N,RATE");
  const double per_second = std::strtod(end + 1, &end);
  // Written as !(per_second > 0) so that a NaN, which strtod can read from text, is refused too;
  // per_second <= 0 would let it through.
  if (*end != '\0' || burst == 0 || !(per_second > 0))
    usage_error("--live-channel-opens needs two positive numbers N,RATE");
  options.live_channel_opens_burst = burst;
  options.live_channel_opens_per_second = per_second;
}

void set_database_connections(zembra::service::Options& options, const std::string& text) {
  char* end = nullptr;
  const unsigned long connections = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || connections == 0) usage_error("--db-connections needs a positive number");
  options.database_connections = connections;
}

// Read as a signed number, so "-5" stays negative and is refused along with 0.
void set_token_lifetime(zembra::service::Options& options, const std::string& text) {
  char* end = nullptr;
  const long long seconds = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || seconds <= 0) usage_error("--token-lifetime needs a positive number of seconds");
  options.access_token_lifetime = std::chrono::seconds(seconds);
}

void set_public_url(zembra::service::Options& options, const std::string& url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) usage_error("--public-url needs an http(s) address");
  options.public_url = url;
}

// Starts a provider with its issuer alone; the --oidc options that follow fill in the rest through
// last_provider.
zembra::service::IdentityProvider provider_of(const std::string& issuer) {
  zembra::service::IdentityProvider provider;
  provider.issuer = issuer;
  return provider;
}

// Ties an option to the issuer named before it: given issuer A, client id x, issuer B, client id
// y, x goes to A and y to B. The reference points into the vector, so it must be used before
// another --oidc-issuer adds an element.
zembra::service::IdentityProvider& last_provider(zembra::service::Options& options, std::string_view flag) {
  if (options.identity_providers.empty()) usage_error(std::string(flag) + " must follow the --oidc-issuer it is for");
  return options.identity_providers.back();
}

// Trailing white space is cut off, so a newline at the end of the file does not become part of the
// secret; white space at the front is kept. A file that cannot be opened and one holding only
// white space both end in usage_error.
std::string client_secret_from_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string secret((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file && !file.eof()) usage_error("cannot read the client secret file " + path);
  while (!secret.empty() && std::isspace(static_cast<unsigned char>(secret.back()))) secret.pop_back();
  if (secret.empty()) usage_error("the client secret file " + path + " is empty");
  return secret;
}

// Defaults go in first and the options overwrite them. Of a repeated single-value option the last
// one counts, while origins and issuers add up.
Arguments parse_arguments(int argc, char** argv) {
  Arguments arguments;
  auto& options = arguments.options;
  options.port = 8787;
  options.database = "zembra-service.db";
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    // Handled before the check for a value, since help takes none. Parsing goes on afterwards, so
    // a bad option later in the line still ends in usage_error.
    if (flag == "--help" || flag == "-h") {
      arguments.help = true;
      continue;
    }
    if (i + 1 >= argc) usage_error("missing value for " + std::string(flag));
    const std::string value = argv[++i];
    if (flag == "--listen")
      set_listen(options, value);
    else if (flag == "--db")
      options.database = value;
    else if (flag == "--db-connections")
      set_database_connections(options, value);
    else if (flag == "--update-manifest")
      options.update_manifest = value;
    else if (flag == "--releases")
      options.releases = value;
    else if (flag == "--allow-origin")
      options.allowed_origins.push_back(value);
    else if (flag == "--token-lifetime")
      set_token_lifetime(options, value);
    else if (flag == "--per-address")
      set_per_address(options, value);
    else if (flag == "--live-channel-opens")
      set_live_channel_opens(options, value);
    else if (flag == "--oidc-issuer")
      options.identity_providers.push_back(provider_of(value));
    else if (flag == "--oidc-client-id")
      last_provider(options, flag).client_id = value;
    else if (flag == "--oidc-client-secret")
      last_provider(options, flag).client_secret = value;
    else if (flag == "--oidc-client-secret-file")
      last_provider(options, flag).client_secret = client_secret_from_file(value);
    else if (flag == "--oidc-name")
      last_provider(options, flag).name = value;
    else if (flag == "--public-url")
      set_public_url(options, value);
    else
      usage_error("unknown option " + std::string(flag));
  }
  // Added only when no --allow-origin was given: naming an origin replaces this one, so a command
  // line that wants both must name both.
  if (options.allowed_origins.empty()) options.allowed_origins.push_back("zembra://app");
  return arguments;
}

// An IPv6 address, recognised by its colon, needs the brackets so that the port printed after it
// can be told apart.
std::string shown_address(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

// Starts at 2, past the program name and the word accounts. --db may stand anywhere among the
// words; as the very last one, with no value after it, it is handed on with the others for the
// command to judge.
int accounts(int argc, char** argv) {
  std::filesystem::path database = "zembra-service.db";
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--db" && i + 1 < argc)
      database = argv[++i];
    else
      words.emplace_back(word);
  }
  try {
    return zembra::service::run_accounts_command(database, words, std::cout, std::cerr);
  } catch (const std::exception& failure) {
    std::cerr << "zembra-service: " << failure.what() << '\n';
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "accounts") return accounts(argc, argv);
  const Arguments arguments = parse_arguments(argc, argv);
  if (arguments.help) {
    std::cout << usage;
    return 0;
  }

  // Blocked before the service's threads start, so only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads started later inherit this mask, and sigwait needs the signals blocked in its own
  // thread as well. A signal that arrives while the service is starting stays pending until
  // sigwait picks it up.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    zembra::service::Service service(arguments.options);
    const unsigned short port = service.start();
    // Prints the port that start returned, since the option may be 0. The endl flushes, so a
    // program reading this through a pipe sees the line at once.
    std::cout << "listening on http://" << shown_address(arguments.options.address) << ':' << port << std::endl;
    int received = 0;
    // The main thread sleeps here until SIGINT or SIGTERM. The stop below then runs as ordinary
    // code rather than inside a signal handler, where very few calls are allowed.
    sigwait(&stop_signals, &received);
    std::cerr << "zembra-service: stopping\n";
    service.stop();
  } catch (const std::exception& failure) {
    std::cerr << "zembra-service: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
