#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "bridge/commands/areas.hpp"
#include "storage/backup_files.hpp"
#include "storage/data_folders.hpp"
#include "storage/files.hpp"

namespace zembra::host::commands {
namespace {

storage::TimePoint now() { return std::chrono::system_clock::now(); }

// The formats a statement reader knows, and the spreadsheet files it names as not readable yet.
const std::vector<std::string> statement_extensions{".csv", ".txt", ".tsv",  ".ofx", ".qfx",
                                                    ".qif", ".xml", ".xlsx", ".xls"};

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

bool is_plain_file_name(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

// Reading or writing a long history's backup takes seconds on a slow disk; a limit only for a disk that hangs.
constexpr std::chrono::seconds backup_file_time_limit{600};

// A backup's text reaches the page in pieces of at most this many bytes: a 90 MB text as one bridge
// answer holds both threads for seconds and has crashed the page's script engine.
constexpr std::size_t backup_piece_bytes = std::size_t{4} << 20;

// The chosen backup's text, kept from open_backup_file until the page has read its last piece.
struct ChosenBackup {
  std::optional<std::string> text;
};

// The end of the piece that starts at `offset`: at most `backup_piece_bytes` long, never inside a character.
std::size_t piece_end(const std::string& text, std::size_t offset) {
  std::size_t end = std::min(text.size(), offset + backup_piece_bytes);
  while (end < text.size() && end > offset && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

void register_backup(CommandRegistry& registry, Platform& platform, documents::DocumentStore& documents) {
  // The copy is written from the host's own model of the document, which holds every
  // change the page has had acknowledged, whether or not the file has caught up yet.
  registry.add_async(
      "export_document_file",
      {{"dataDir", Kind::optional_text}, {"fileName", Kind::required_text}, {"title", Kind::required_text}},
      [&platform, &documents](const Arguments& arguments, Reply reply) {
        const std::string& name = arguments.text("fileName");
        if (name.find('/') != std::string::npos)
          return reply.settle(Failure{"Refused file name: " + name, FailureCode::refused});
        const auto target = platform.pick_save_file(arguments.text("title"), name);
        if (!target) return reply.settle(Json{{"saved", false}});
        // Rendering and writing a long history takes seconds: off the window's thread.
        platform.run_blocking(
            [&documents, data_dir = arguments.optional_text("dataDir"), target = *target]() -> Outcome {
              auto text = documents.load(data_dir, now());
              if (!text) return prefixed("Failed to export: ", text.failure());
              if (auto written = storage::write_backup(target, text.value()); !written) {
                return prefixed("Failed to export: ", written.failure());
              }
              return Json{{"saved", true}};
            },
            backup_file_time_limit, [reply](Outcome outcome) { reply.settle(std::move(outcome)); });
      });
  // The chosen file is read and checked off the window's thread and kept here; the page then takes its
  // text piece by piece with read_backup_piece.
  auto chosen = std::make_shared<ChosenBackup>();
  registry.add_async("open_backup_file", {{"title", Kind::required_text}},
                     [&platform, chosen](const Arguments& arguments, Reply reply) {
                       chosen->text.reset();
                       const auto file = platform.pick_open_file(arguments.text("title"), {".json"});
                       if (!file) return reply.settle(Json(nullptr));
                       auto text = std::make_shared<std::string>();
                       platform.run_blocking(
                           [file = *file, text]() -> Outcome {
                             auto read = storage::read_backup(file);
                             if (!read) return prefixed("Failed to import: ", read.failure());
                             *text = std::move(read).value();
                             return Json{{"size", text->size()}};
                           },
                           backup_file_time_limit,
                           [reply, chosen, text](Outcome outcome) {
                             if (outcome) chosen->text = std::move(*text);
                             reply.settle(std::move(outcome));
                           });
                     });
  registry.add("read_backup_piece", {{"offset", Kind::number}}, [chosen](const Arguments& arguments) -> Outcome {
    const double offset = arguments.number("offset");
    if (!chosen->text || offset < 0 || offset > static_cast<double>(chosen->text->size()) ||
        offset != static_cast<std::size_t>(offset)) {
      return Failure{"Refused backup piece: no chosen backup holds that offset", FailureCode::refused};
    }
    const auto start = static_cast<std::size_t>(offset);
    const std::size_t end = piece_end(*chosen->text, start);
    Json answer{{"text", chosen->text->substr(start, end - start)}, {"next", end}};
    if (end == chosen->text->size()) {
      answer["next"] = nullptr;
      chosen->text.reset();  // read whole: let the text go
    }
    return answer;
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
  registry.add("open_statement_file", {{"title", Kind::required_text}},
               [&platform](const Arguments& arguments) -> Outcome {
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
                 if (!storage::is_before_import_name(name))
                   return Failure{"Refused file name: " + name, FailureCode::refused};
                 // The file on disk must hold every change before it is copied.
                 documents.flush();
                 auto folder = storage::open_data_folder(arguments.optional_text("dataDir"), false);
                 if (!folder) return prefixed("Failed to keep the document: ", folder.failure());
                 return true_or_failure(folder.value().snapshot(storage::document_file_name, name));
               });
}

}  // namespace zembra::host::commands
