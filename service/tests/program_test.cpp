// The standalone program as a person starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "support/test_client.hpp"

extern char** environ;

namespace zembra::service::testing {
namespace {

struct Program {
  pid_t pid = 0;
  FILE* output = nullptr;  // the program's stdout
};

Program launch(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), ZEMBRA_SERVICE_PROGRAM);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  Program program;
  const int failed = posix_spawn(&program.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (failed != 0) throw std::runtime_error("cannot start the program");
  program.output = fdopen(pipe_ends[0], "r");
  return program;
}

std::string read_line(FILE* file) {
  char line[512] = {};
  return std::fgets(line, sizeof line, file) ? std::string(line) : std::string();
}

int exit_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProgramTest, HelpDescribesTheFlags) {
  Program program = launch({"--help"});
  std::string text;
  for (std::string line; !(line = read_line(program.output)).empty();) text += line;
  fclose(program.output);
  EXPECT_EQ(exit_status(program.pid), 0);
  for (const char* flag : {"--listen", "--db", "--update-manifest", "--allow-origin", "--token-lifetime"}) {
    EXPECT_NE(text.find(flag), std::string::npos) << flag;
  }
}

TEST(ProgramTest, AnnouncesItsAddressServesAndStopsOnSigterm) {
  TempDir dir;
  Program program = launch({"--listen", "127.0.0.1:0", "--db", (dir.path() / "service.db").string()});
  const std::string line = read_line(program.output);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)\n)"))) << line;
  const auto port = static_cast<unsigned short>(std::stoi(match[1]));

  EXPECT_EQ(get(port, "/").result_int(), 200);
  EXPECT_EQ(sign_in(port, "pr@example.com", "long enough", true).user.at("email"), "pr@example.com");

  kill(program.pid, SIGTERM);
  EXPECT_EQ(exit_status(program.pid), 0);
  EXPECT_TRUE(read_line(program.output).empty());  // nothing more on stdout
  fclose(program.output);
}

TEST(ProgramTest, RefusesUnknownFlags) {
  Program program = launch({"--port", "80"});
  fclose(program.output);
  EXPECT_EQ(exit_status(program.pid), 2);
}

}  // namespace
}  // namespace zembra::service::testing
