/*
 * Registers the commands that read the app config for the page and write back the one it sends; a
 * failed read or write becomes the command's own failure.
 */
#include "bridge/commands/areas.hpp"

#include "config/config_file.hpp"

namespace zembra::host::commands {
void register_config(CommandRegistry& registry) {
  registry.add("get_app_config", {}, [](const Arguments&) -> Outcome {
    auto config = config::read_app_config();
    if (!config) return config.failure();
    return config::encode_app_config(config.value());
  });
  registry.add("save_app_config", {{"config", Kind::app_config}}, [](const Arguments& arguments) {
    return true_or_failure(config::write_app_config(arguments.app_config("config")));
  });
}

}  // namespace zembra::host::commands
