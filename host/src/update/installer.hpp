// Starting a downloaded installer.
#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace zembra::host::update {

// Starts `program` as a new process in its own session, with no arguments, this
// process's environment and working directory, and does not wait for it: the
// installer outlives the window it replaces. The failure's text is the cause.
Result<void> start_installer(const std::filesystem::path& program);

}  // namespace zembra::host::update
