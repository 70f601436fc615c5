/*
 * Registers the commands with which the page sets up storage, loads and saves its document, copies
 * it and picks a folder. Loads, whole saves and incremental changes share the one DocumentStore,
 * while init_storage and keep_document_copy call the storage layer directly. Handlers answer by
 * returning an Outcome, except apply_document_changes, which settles a Reply.
 */
#include "bridge/commands/areas.hpp"

#include <chrono>

#include "documents/document_store.hpp"
#include "storage/data_folders.hpp"
#include "storage/files.hpp"

namespace zembra::host::commands {
namespace {

constexpr std::string_view folder_picker_title = "Выберите папку для хранения данных Zembra";

storage::TimePoint now() { return std::chrono::system_clock::now(); }

}  // namespace

void register_storage(CommandRegistry& registry, Platform& platform, documents::DocumentStore& documents) {
  registry.add(
      "init_storage",
      {{"dataDir", Kind::required_text}, {"initialBalance", Kind::number}, {"initialDataJson", Kind::optional_text}},
      [](const Arguments& arguments) {
        return true_or_failure(storage::init_storage(arguments.text("dataDir"), arguments.number("initialBalance"),
                                                     arguments.optional_text("initialDataJson"), now()));
      });
  registry.add("load_zembra_data", {{"dataDir", Kind::optional_text}},
               [&documents](const Arguments& arguments) -> Outcome {
                 auto document = documents.load(arguments.optional_text("dataDir"), now());
                 if (!document) return document.failure();
                 return Json(std::move(document).value());
               });
  registry.add("save_zembra_data", {{"data", Kind::required_text}, {"dataDir", Kind::optional_text}},
               [&documents](const Arguments& arguments) {
                 return true_or_failure(documents.save(arguments.text("data"), arguments.optional_text("dataDir")));
               });
  registry.add_async("apply_document_changes", {{"dataDir", Kind::optional_text}, {"changes", Kind::json_array}},
                     [&documents](const Arguments& arguments, Reply reply) {
                       // The callback holds its own copy of the reply, so it can still settle it
                       // if the store reports after this handler has returned.
                       documents.apply(arguments.optional_text("dataDir"), arguments.json("changes"),
                                       [reply](Result<void> applied) { reply.settle(true_or_failure(applied)); });
                     });
  registry.add("keep_document_copy", {{"dataDir", Kind::optional_text}}, [](const Arguments& arguments) -> Outcome {
    auto kept = storage::keep_document_copy(arguments.optional_text("dataDir"));
    if (!kept) return kept.failure();
    const auto& copy = kept.value().copy;
    // File names on Linux are plain bytes and need not be UTF-8, while JSON text must be. A
    // repaired path may therefore differ from the real one. `copy` is null when the result holds
    // no copy path.
    return Json{{"file", storage::repair_utf8(kept.value().file.string())},
                {"copy", copy ? Json(storage::repair_utf8(copy->string())) : Json(nullptr)},
                {"reason", kept.value().reason}};
  });
  registry.add("select_folder", {}, [&platform](const Arguments&) -> Outcome {
    const auto folder = platform.pick_folder(std::string(folder_picker_title));
    // No folder from the picker is an ordinary answer, not a failure, so the page gets null.
    if (!folder) return Json(nullptr);
    return Json(storage::repair_utf8(*folder));
  });
}

}  // namespace zembra::host::commands
