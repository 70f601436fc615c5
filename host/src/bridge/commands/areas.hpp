// The host commands, one file per area; bridge/commands.cpp registers them all.
#pragma once

#include "bridge/registry.hpp"
#include "documents/document_store.hpp"
#include "platform/platform.hpp"

namespace zembra::host::commands {

using Kind = ArgumentKind;

// Answers `true` for a success that carries no value; a failure passes through unchanged.
inline Outcome true_or_failure(const Result<void>& result) {
  if (!result) return result.failure();
  return Json(true);
}

// The same mapping with JSON null as the success answer.
inline Outcome null_or_failure(const Result<void>& result) {
  if (!result) return result.failure();
  return Json(nullptr);
}

// Each area adds its own commands to the registry. Handlers may keep the references passed here,
// so the platform and document store must outlive it.
void register_config(CommandRegistry& registry);
void register_storage(CommandRegistry& registry, Platform& platform, documents::DocumentStore& documents);
void register_backup(CommandRegistry& registry, Platform& platform, documents::DocumentStore& documents);
void register_window(CommandRegistry& registry, Platform& platform);
void register_secrets(CommandRegistry& registry, Platform& platform);
void register_links(CommandRegistry& registry, Platform& platform);

}  // namespace zembra::host::commands
