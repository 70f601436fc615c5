// The documents of the data folders loaded in this run, each held as a
// DocumentText. A change is appended to the folder's journal and flushed with
// fdatasync before it is acknowledged; the whole zembra_data.json (with its .bak)
// is rewritten later on the store's writer thread, at most `write_delay` after the
// first change it does not hold yet, and at once on flush(). The journal is
// emptied once a whole write holds every change in it.
//
// Thread use: load() and save() from any thread; apply() and flush() from the
// main thread. Answers of apply() reach the main thread through `post_to_main`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/json.hpp"
#include "core/result.hpp"
#include "documents/document_text.hpp"
#include "storage/data_folders.hpp"

namespace zembra::host::documents {

inline constexpr std::string_view changes_refused = "Document changes refused: ";
inline constexpr std::string_view changes_not_written = "Failed to write document changes: ";

class DocumentStore {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;
  using Done = std::function<void(Result<void>)>;

  explicit DocumentStore(PostToMain post_to_main,
                         std::chrono::milliseconds write_delay = std::chrono::milliseconds(1000));
  DocumentStore(const DocumentStore&) = delete;
  DocumentStore& operator=(const DocumentStore&) = delete;
  // Writes what is unwritten, then stops the writer.
  ~DocumentStore();

  // The folder's whole document text. The first call in a run reads the file,
  // folds in the journal an earlier run left and builds the model.
  Result<std::string> load(const std::optional<std::string>& data_dir, storage::TimePoint now);
  // The same document as load() answers, as a snapshot of its parts. `existing_only`:
  // a folder or document that is not there is failed, not created.
  Result<DocumentSnapshot> load_snapshot(const std::optional<std::string>& data_dir, storage::TimePoint now,
                                         bool existing_only = false);

  // Starts reading, on a thread of its own, the folder named in `opened_note` (the one
  // last loaded in an earlier run), so the page's first load finds its model ready or
  // waits for the read under way instead of starting it. Nothing is created for a
  // folder or document that is not there. From then on each load notes its folder
  // there. Call once, before the page can load anything.
  void read_ahead(std::filesystem::path opened_note);
  // The folder loaded last, in this run or (until this run loads one) an earlier one.
  std::optional<std::string> last_opened_folder();

  // Replaces the document with the page's whole text (import, reset, repair):
  // keeps the previous file as .bak, resets the model, empties the journal.
  Result<void> save(std::string_view text, const std::optional<std::string>& data_dir);

  // Applies `changes` (the page's change array) to a loaded folder, all or none,
  // and calls `done` once they are durable in the journal.
  void apply(const std::optional<std::string>& data_dir, const Json& changes, Done done);

  // Writes every document whose file trails its model, and returns when done.
  void flush();

 private:
  struct Folder;
  struct Append {
    Folder* folder;
    std::uint64_t generation;
    std::string payload;
    Done done;
  };

  // A folder as named by the page: one already kept (`known`), or opened now and
  // not kept yet (`fresh`, with the name and identity to keep it under).
  struct Opened {
    Folder* known;
    std::unique_ptr<Folder> fresh;
    std::string name;
    std::string identity;
  };

  // Both with folders_mutex_ held.
  Result<Opened> open_folder(const std::optional<std::string>& data_dir, bool create);
  void keep_folder(Opened& opened);
  // `existing_only`: a folder or document that is not there is failed, not created.
  Result<Folder*> loaded_folder(const std::optional<std::string>& data_dir, storage::TimePoint now,
                                bool existing_only = false);
  void note_opened(const std::optional<std::string>& data_dir);
  Folder* find_loaded(const std::optional<std::string>& data_dir);
  Result<void> replace_document(Folder& folder, std::string_view text);
  void run_writer();
  void write_appends(std::deque<Append> appends);
  void write_whole(Folder& folder);
  void schedule_write(Folder& folder);

  PostToMain post_to_main_;
  std::chrono::milliseconds write_delay_;

  std::mutex folders_mutex_;
  std::map<std::string, std::unique_ptr<Folder>> folders_;  // by the folder's identity on disk
  std::map<std::string, Folder*> names_;                    // by each path it was named by

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<Append> appends_;
  std::map<Folder*, std::chrono::steady_clock::time_point> writes_due_;
  std::uint64_t flushes_requested_ = 0, flushes_done_ = 0;
  bool stopping_ = false;
  std::thread writer_;

  std::mutex note_mutex_;
  std::filesystem::path opened_note_;  // empty: loads note nothing
  std::optional<std::string> noted_;
  std::thread reader_ahead_;
};

}  // namespace zembra::host::documents
