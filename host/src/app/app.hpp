#pragma once

namespace zembra::app {

struct LaunchOptions {
  bool automation = false;  // allow WebDriver to drive the window
};

// Runs the application until its window closes; returns the exit status.
// Throws when the shell cannot start.
int run(int argc, char** argv, const LaunchOptions& options);

}  // namespace zembra::app
