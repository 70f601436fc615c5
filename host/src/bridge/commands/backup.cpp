#include <sodium.h>

#include <chrono>
#include <filesystem>

#include "bridge/commands/areas.hpp"
#include "storage/backup_files.hpp"
#include "storage/data_folders.hpp"
#include "storage/files.hpp"

namespace zembra::host::commands {
namespace {

storage::TimePoint now() { return std::chrono::system_clock::now(); }

// The formats a statement reader knows, and the spreadsheet files it names as not readable yet.
const std::vector<std::string> statement_extensions{".csv", ".txt", ".tsv", ".ofx", ".qfx", ".qif", ".xml", ".xlsx", ".xls"};

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

bool is_plain_file_name(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

}  // namespace

void register_backup(CommandRegistry& registry, Platform& platform, documents::DocumentStore& documents) {
  // The copy is written from the host's own model of the document, which holds every
  // change the page has had acknowledged, whether or not the file has caught up yet.
  registry.add("export_document_file",
               {{"dataDir", Kind::optional_text}, {"fileName", Kind::required_text}, {"title", Kind::required_text}},
               [&platform, &documents](const Arguments& arguments) -> Outcome {
                 const std::string& name = arguments.text("fileName");
                 if (name.find('/') != std::string::npos) return Failure{"Refused file name: " + name, FailureCode::refused};
                 const auto target = platform.pick_save_file(arguments.text("title"), name);
                 if (!target) return Json{{"saved", false}};
                 auto text = documents.load(arguments.optional_text("dataDir"), now());
                 if (!text) return prefixed("Failed to export: ", text.failure());
                 if (auto written = storage::write_backup(*target, text.value()); !written) {
                   return prefixed("Failed to export: ", written.failure());
                 }
                 return Json{{"saved", true}};
               });
  registry.add("open_backup_file", {{"title", Kind::required_text}}, [&platform](const Arguments& arguments) -> Outcome {
    const auto file = platform.pick_open_file(arguments.text("title"), {".json"});
    if (!file) return Json(nullptr);
    auto text = storage::read_backup(*file);
    if (!text) return prefixed("Failed to import: ", text.failure());
    return Json{{"text", std::move(text).value()}};
  });
  registry.add("save_text_file",
               {{"title", Kind::required_text}, {"suggestedName", Kind::required_text}, {"text", Kind::required_text}},
               [&platform](const Arguments& arguments) -> Outcome {
                 const std::string& name = arguments.text("suggestedName");
                 if (!is_plain_file_name(name)) return Failure{"Refused file name: " + name, FailureCode::refused};
                 const auto target = platform.pick_save_file(arguments.text("title"), name);
                 if (!target) return Json{{"saved", false}};
                 if (auto written = storage::write_backup(*target, arguments.text("text")); !written) {
                   return prefixed("Failed to save: ", written.failure());
                 }
                 return Json{{"saved", true}};
               });
  // Bytes, not text: statements come in legacy encodings the page decodes itself.
  registry.add("open_statement_file", {{"title", Kind::required_text}}, [&platform](const Arguments& arguments) -> Outcome {
    const auto file = platform.pick_open_file(arguments.text("title"), statement_extensions);
    if (!file) return Json(nullptr);
    auto bytes = storage::read_chosen_bytes(*file, storage::statement_max_bytes);
    if (!bytes) return prefixed("Failed to open the statement: ", bytes.failure());
    return Json{{"name", storage::repair_utf8(std::filesystem::path(*file).filename().string())},
                {"size", bytes.value().size()},
                {"base64", base64(bytes.value())}};
  });
  registry.add("keep_document_as", {{"dataDir", Kind::optional_text}, {"fileName", Kind::required_text}},
               [&documents](const Arguments& arguments) -> Outcome {
                 const std::string& name = arguments.text("fileName");
                 if (!storage::is_before_import_name(name)) return Failure{"Refused file name: " + name, FailureCode::refused};
                 // The file on disk must hold every change before it is copied.
                 documents.flush();
                 auto folder = storage::open_data_folder(arguments.optional_text("dataDir"), false);
                 if (!folder) return prefixed("Failed to keep the document: ", folder.failure());
                 return true_or_failure(folder.value().snapshot(storage::document_file_name, name));
               });
}

}  // namespace zembra::host::commands
