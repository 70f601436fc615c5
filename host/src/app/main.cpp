// Start-up of the Zembra host: commands, context, then the window and its
// event loop. --help and --version answer before any window system is touched.
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "app.hpp"

namespace {

// Printed through data(), which carries no length, so this must stay a null-terminated literal.
constexpr std::string_view usage = R"(Usage: zembra [options]

Zembra, personal finance: income and expenses, category limits and savings goals.

Options:
  --automation   allow a WebDriver client to drive the window (tests)
  --help         show this text and exit
  --version      show the version and exit

Environment:
  ZEMBRA_SERVICE_URL   address of a shared zembra-service to sign in and sync with;
                       unset, Zembra runs its own service on 127.0.0.1
  ZEMBRA_WEBSITE_URL   the product website the app links to
)";

enum class Request { run, help, version };

// Scans from left to right and stops at the first help or version option, so "--automation --help"
// prints the help. Other unrecognised arguments are skipped without an error and stay in argv,
// which run hands on to GTK.
Request parse_launch_options(int argc, char** argv, zembra::app::LaunchOptions& options) {
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "--help" || argument == "-h") return Request::help;
    if (argument == "--version") return Request::version;
    if (argument == "--automation") options.automation = true;
  }
  return Request::run;
}

}  // namespace

int main(int argc, char** argv) {
  zembra::app::LaunchOptions options;
  switch (parse_launch_options(argc, argv, options)) {
    case Request::help:
      std::fputs(usage.data(), stdout);
      return 0;
    case Request::version:
      std::printf("Zembra %s\n", ZEMBRA_APP_VERSION);
      return 0;
    case Request::run:
      break;
  }
  // Start-up failures arrive here as exceptions, such as a display that cannot be opened; they
  // become a message on stderr and exit status 1. A normal return passes on the status from run,
  // which is also 0 when another instance is already running.
  try {
    return zembra::app::run(argc, argv, options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error while running Zembra application: %s\n", error.what());
    return 1;
  }
}
