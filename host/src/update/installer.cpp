#include "update/installer.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace zembra::host::update {

Result<void> start_installer(const std::filesystem::path& program) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: closing the terminal the app was started from must not stop it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string name = program.string();
  char* arguments[] = {name.data(), nullptr};
  pid_t child = 0;
  const int error = posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return Failure{std::strerror(error)};
  // Collected on the side, so it leaves no zombie should the app keep running.
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
  return {};
}

}  // namespace zembra::host::update
