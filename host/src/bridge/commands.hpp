// The commands the page may send. The app builds one CommandRegistry at start-up,
// calls register_host_commands() with its Platform, and routes every page call to
// CommandRegistry::dispatch(). Its link-click handler asks is_openable_address()
// before handing an address to the system, so both doors share one rule.
#pragma once

#include <string_view>

#include "bridge/registry.hpp"
#include "documents/document_store.hpp"
#include "platform/platform.hpp"

namespace zembra::host {

// Registers the storage, config, window, secret and address commands. `platform`
// and `documents` must outlive the registry.
void register_host_commands(CommandRegistry& registry, Platform& platform, documents::DocumentStore& documents);

// True for addresses with the schemes http, https, mailto and tel (any case).
bool is_openable_address(std::string_view address);

}  // namespace zembra::host
