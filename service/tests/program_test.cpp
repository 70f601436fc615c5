// The standalone program as a person starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>

#include "support/oidc_provider.hpp"
#include "support/test_client.hpp"

// POSIX leaves it to the program to declare this variable. It is handed to execve so that the
// child gets the test's own environment.
extern char** environ;

namespace zembra::service::testing {
namespace {

// A plain handle with no destructor: each test has to close output and collect the process through
// exit_status(), or a zombie process and an open pipe stay behind.
struct Program {
  pid_t pid = 0;
  FILE* output = nullptr;  // the program's stdout
};

// Starts the program with its stdout on a pipe; `descriptors` caps its open files (soft and hard).
Program launch(std::vector<std::string> arguments, std::optional<rlim_t> descriptors = std::nullopt) {
  // The program's path becomes argv[0], which execve below also takes as the file to run.
  arguments.insert(arguments.begin(), ZEMBRA_SERVICE_PROGRAM);
  // The pointers lead into the strings of `arguments`, so that vector must not change from here
  // on. The list is built before fork because allocating memory is not allowed in the child, and
  // execve needs the closing null pointer.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  Program program;
  program.pid = fork();
  if (program.pid < 0) throw std::runtime_error("cannot start the program");
  if (program.pid == 0) {  // only async-signal-safe calls until exec
    // The copy on stdout stays open when both original pipe ends are closed, so the program
    // inherits just that one.
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    if (descriptors) {
      // Limits survive exec. With the hard limit equal to the soft one, an unprivileged program
      // cannot raise its own cap.
      const rlimit limit{*descriptors, *descriptors};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    execve(argv[0], argv.data(), environ);
    // Reached only when execve failed. _exit leaves out the exit handlers and the stdio buffers
    // copied from the test process, which exit would run and flush a second time.
    _exit(127);
  }
  // The parent has to drop its write end, or reads would never see the end of output after the
  // program stops.
  close(pipe_ends[1]);
  program.output = fdopen(pipe_ends[0], "r");
  return program;
}

// Keeps the newline, so a blank line comes back as "\n" and an empty string means end of output or
// a read error. A line over 511 characters arrives in pieces.
std::string read_line(FILE* file) {
  char line[512] = {};
  return std::fgets(line, sizeof line, file) ? std::string(line) : std::string();
}

// Waits until the program ends. Death by a signal gives -1, which matches none of the expected
// statuses, so a crash cannot pass for a clean stop.
int exit_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned short listening_port(FILE* output) {
  const std::string line = read_line(output);
  std::smatch match;
  if (!std::regex_match(line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)\n)"))) {
    throw std::runtime_error("unexpected first line: " + line);
  }
  return static_cast<unsigned short>(std::stoi(match[1]));
}

TEST(ProgramTest, HelpDescribesTheFlags) {
  Program program = launch({"--help"});
  std::string text;
  // Reading to the end before waiting for the exit keeps the program from blocking on a full pipe.
  // Blank lines do not stop the loop, since they still hold their newline.
  for (std::string line; !(line = read_line(program.output)).empty();) text += line;
  fclose(program.output);
  EXPECT_EQ(exit_status(program.pid), 0);
  for (const char* flag : {"--listen", "--db", "--update-manifest", "--allow-origin", "--token-lifetime",
                           "--per-address", "--live-channel-opens", "--oidc-issuer", "--oidc-client-id",
                           "--oidc-client-secret-file", "--oidc-client-secret", "--oidc-name", "--public-url"}) {
    EXPECT_NE(text.find(flag), std::string::npos) << flag;
  }
}

TEST(ProgramTest, AnnouncesItsAddressServesAndStopsOnSigterm) {
  TempDir dir;
  // Port 0 lets the system pick a free port, so tests running side by side do not collide.
  Program program = launch({"--listen", "127.0.0.1:0", "--db", (dir.path() / "service.db").string()});
  const unsigned short port = listening_port(program.output);

  EXPECT_EQ(get(port, "/").result_int(), 200);
  EXPECT_EQ(sign_in(port, "pr@example.com", "long enough", true).user.at("email"), "pr@example.com");

  kill(program.pid, SIGTERM);
  EXPECT_EQ(exit_status(program.pid), 0);
  // Read after the exit, when no writer is left: an empty string here means end of output, not a
  // pause.
  EXPECT_TRUE(read_line(program.output).empty());  // nothing more on stdout
  fclose(program.output);
}

// One client opens more idle connections than the service has descriptors for: the newest
// idle ones make room, so another client is still served.
TEST(ProgramTest, KeepsServingWhenDescriptorsRunOut) {
  TempDir dir;
  // The cap of 64 covers every descriptor the program has open, its database and listening socket
  // included, so the 100 connections below cannot all fit.
  Program program = launch({"--listen", "127.0.0.1:0", "--db", (dir.path() / "service.db").string()}, 64);
  const unsigned short port = listening_port(program.output);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
  EXPECT_EQ(get(port, "/").result_int(), 200);

  kill(program.pid, SIGTERM);
  EXPECT_EQ(exit_status(program.pid), 0);
  fclose(program.output);
}

TEST(ProgramTest, RefusesUnknownFlags) {
  Program program = launch({"--port", "80"});
  fclose(program.output);
  EXPECT_EQ(exit_status(program.pid), 2);
}

// The operator names an issuer and its client, with the secret in a file: people sign in through it.
TEST(ProgramTest, SignsInThroughTheIssuerItIsGivenWithTheSecretFromAFile) {
  TempDir dir;
  TestProvider provider("zembra-program", "secret from a file");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // launch. The provider was given the secret without a line end, so sign-in works only if the
  // program strips it.
  std::ofstream(dir.path() / "client.secret") << "secret from a file\n";
  Program program = launch({"--listen", "127.0.0.1:0", "--db", (dir.path() / "service.db").string(), "--oidc-issuer",
                            provider.issuer(), "--oidc-client-id", "zembra-program", "--oidc-client-secret-file",
                            (dir.path() / "client.secret").string(), "--oidc-name", "Example ID"});
  const unsigned short port = listening_port(program.output);
  EXPECT_EQ(json_of(get(port, "/api/auth/methods")).at("providers").at(0).at("name"), "Example ID");

  const std::string id = new_sign_in_id();
  // The page gets only the challenge; the verifier is kept for the poll at the end, as the app
  // would do it.
  const Verifier app = new_verifier();
  SignInBrowser browser = open_sign_in_page(port, id, app.challenge);
  const Answer choice =
      post_sign_in_form(port, browser, {{"sessionId", id}, {"action", "provider"}, {"provider", provider.issuer()}});
  ASSERT_EQ(choice.result_int(), 303) << choice.body();
  // The provider plays its part directly: it takes the address the browser was sent to and returns
  // the one the browser is sent back to.
  const std::string back = provider.authorize(std::string(choice[http::field::location]));
  const std::string service_address = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(back.starts_with(service_address)) << back;
  // request() takes a target, so the scheme, host and port are cut off the returned address. The
  // cookie makes this the same browser that chose the provider.
  const Answer signed_in =
      request(port, http::verb::get, back.substr(service_address.size()), {}, {{"Cookie", cookie_of(choice)}});
  EXPECT_EQ(signed_in.result_int(), 200) << signed_in.body();
  EXPECT_EQ(
      json_of(request(port, http::verb::get, "/api/auth/session/" + id, {}, {{"X-Zembra-Verifier", app.verifier}}))
          .at("status"),
      "success");

  kill(program.pid, SIGTERM);
  EXPECT_EQ(exit_status(program.pid), 0);
  fclose(program.output);
}

struct BadIssuerFlags {
  // Becomes part of the test's name, so only letters, digits and underscores will do.
  const char* name;
  // The word EMPTY_FILE is swapped for a real path when the test runs, because the temporary
  // folder does not exist yet when the table is built.
  std::vector<std::string> flags;
  int status;  // 2: the command line is wrong; 1: the configuration cannot be used
};

class BadIssuerFlagsTest : public ::testing::TestWithParam<BadIssuerFlags> {};

TEST_P(BadIssuerFlagsTest, StopsBeforeServing) {
  TempDir dir;
  // A lone line end, so the file exists and can be read but holds no secret.
  std::ofstream(dir.path() / "empty.secret") << "\n";
  std::vector<std::string> arguments{"--listen", "127.0.0.1:0", "--db", (dir.path() / "service.db").string()};
  for (const std::string& flag : GetParam().flags) {
    arguments.push_back(flag == "EMPTY_FILE" ? (dir.path() / "empty.secret").string() : flag);
  }
  Program program = launch(arguments);
  // Blocks until the program prints or ends, so an empty string means it ended without announcing
  // a port.
  EXPECT_TRUE(read_line(program.output).empty());  // never listening
  fclose(program.output);
  EXPECT_EQ(exit_status(program.pid), GetParam().status);
}

// Status 2 covers what can be told from a flag and its argument, such as a client id with no
// issuer before it or a secret file that cannot be read. Status 1 covers flags that are fine one
// by one but do not fit together, such as an issuer without a client or the same issuer twice, and
// a plain http issuer on another host.
INSTANTIATE_TEST_SUITE_P(
    Flags, BadIssuerFlagsTest,
    ::testing::Values(BadIssuerFlags{"client_before_issuer", {"--oidc-client-id", "zembra"}, 2},
                      BadIssuerFlags{"missing_secret_file",
                                     {"--oidc-issuer", "https://id.example.com", "--oidc-client-id", "zembra",
                                      "--oidc-client-secret-file", "/nonexistent/client.secret"},
                                     2},
                      BadIssuerFlags{"empty_secret_file",
                                     {"--oidc-issuer", "https://id.example.com", "--oidc-client-id", "zembra",
                                      "--oidc-client-secret-file", "EMPTY_FILE"},
                                     2},
                      BadIssuerFlags{"public_url_not_http", {"--public-url", "ftp://zembra.example.com"}, 2},
                      BadIssuerFlags{"plain_http_issuer_elsewhere",
                                     {"--oidc-issuer", "http://id.example.com", "--oidc-client-id", "zembra"},
                                     1},
                      BadIssuerFlags{"issuer_without_client", {"--oidc-issuer", "https://id.example.com"}, 1},
                      BadIssuerFlags{"issuer_twice",
                                     {"--oidc-issuer", "https://id.example.com", "--oidc-client-id", "a",
                                      "--oidc-issuer", "https://id.example.com", "--oidc-client-id", "b"},
                                     1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zembra::service::testing
