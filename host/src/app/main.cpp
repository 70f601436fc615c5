// Start-up of the Zembra host: commands, context, then the window and its
// event loop.
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "app.hpp"

namespace {

zembra::app::LaunchOptions parse_launch_options(int argc, char** argv) {
  zembra::app::LaunchOptions options;
  for (int index = 1; index < argc; ++index) {
    if (std::strcmp(argv[index], "--automation") == 0) options.automation = true;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return zembra::app::run(argc, argv, parse_launch_options(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error while running Zembra application: %s\n", error.what());
    return 1;
  }
}
