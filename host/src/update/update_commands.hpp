// The page's two update commands: download_and_install_update and
// install_update_bytes.
#pragma once

#include "bridge/events.hpp"
#include "bridge/registry.hpp"
#include "platform/platform.hpp"
#include "update/download.hpp"

namespace zembra::host::update {

// `platform` and `events` must outlive the registry. Both commands run their
// blocking work through platform.run_blocking(); one update runs at a time.
void register_update_commands(CommandRegistry& registry, Platform& platform, EventSink& events,
                              UpdateSettings settings);

}  // namespace zembra::host::update
