/*
 * Fills the command registry area by area, handing each register function just the references its
 * signature asks for, so that the app needs a single call.
 */
#include "bridge/commands.hpp"

#include "bridge/commands/areas.hpp"

namespace zembra::host {

void register_host_commands(CommandRegistry& registry, Platform& platform, documents::DocumentStore& documents) {
  commands::register_config(registry);
  commands::register_storage(registry, platform, documents);
  commands::register_backup(registry, platform, documents);
  commands::register_window(registry, platform);
  commands::register_secrets(registry, platform);
  commands::register_links(registry, platform);
}

}  // namespace zembra::host
