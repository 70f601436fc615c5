/*
 * Keeps one in-memory model per data folder and brings its changes to disk in two stages. apply()
 * changes the model at once and queues the change; the writer thread appends it to a journal,
 * flushes it and then posts the answer. After a delay the writer replaces the whole document and
 * empties the journal, and a load replays whatever the journal still holds. Generation counters
 * tell which changes the file has. Where locks nest, the order is folders_mutex_, disk,
 * model_mutex, and the writer drops queue_mutex_ before file work.
 */
#include "documents/document_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "documents/document_text.hpp"
#include "documents/journal.hpp"

namespace zembra::host::documents {
namespace {

using Clock = std::chrono::steady_clock;

void log_line(std::string_view text) { std::cerr << "zembra: " << text << '\n'; }

Failure refusal(std::string_view reason) {
  return Failure{std::string(changes_refused) + std::string(reason), FailureCode::refused};
}

Failure system_failure(std::string_view action, const std::filesystem::path& path, int error) {
  return Failure{std::string(action) + " " + path.string() + ": " + std::strerror(error), FailureCode::disk};
}

// One key per folder on disk, however it was named (a profile name, its absolute
// path, a path through a link), so one folder never gets two models and two writers.
Result<std::string> identity_of(const storage::Folder& folder) {
  struct stat status {};
  if (::fstat(folder.descriptor(), &status) != 0) return system_failure("cannot inspect", folder.path(), errno);
  // Device 8 and inode 42 give "8:42"; without the colon, 84 and 2 would give the same key. The
  // inode number cannot be reused while the kept Folder holds its descriptor open.
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace

// One data folder with its files, journal and model. Whoever needs both mutexes takes `disk`
// first. The identity and written_generation of a folder in use change only with both held, so
// code holding `disk` can rely on them across a file operation.
struct DocumentStore::Folder {
  explicit Folder(storage::Folder opened) : files(std::move(opened)) {}
  ~Folder() {
    if (journal >= 0) ::close(journal);
  }

  storage::Folder files;
  // Held while the folder's files are read or written.
  std::mutex disk;
  int journal = -1;  // open for appending once the first change is written

  // Guards what follows.
  std::mutex model_mutex;
  DocumentText model;
  std::uint64_t generation = 0;          // counts changes to the model
  // Never ahead of `generation`. When the two are equal, a whole write has nothing to do.
  std::uint64_t written_generation = 0;  // the model generation the file holds
  std::uint64_t identity = 0;            // digest of the file's text
  std::optional<std::string> broken;     // why changes are refused until a whole save

  Result<void> open_journal() {
    if (journal >= 0) return {};
    // Must be asked before openat, which creates the file. Flushing a new file's data does not by
    // itself make its directory entry durable, hence the folder sync below.
    const bool existed = files.contains(journal_file_name);
    journal = ::openat(files.descriptor(), std::string(journal_file_name).c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (journal < 0) return system_failure("cannot open", files.path() / journal_file_name, errno);
    if (!existed) files.sync();
    return {};
  }

  Result<void> append(std::string_view bytes) {
    if (auto opened = open_journal(); !opened) return opened;
    const auto path = files.path() / journal_file_name;
    // write() may take only part of the bytes: if 60 of 100 are taken, the next round sends the
    // other 40. An interrupted call is repeated.
    while (!bytes.empty()) {
      const ssize_t written = ::write(journal, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return system_failure("cannot write", path, errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // A change is answered as written only after this flush, so success means the journal data was
    // handed to the disk and not just to the page cache.
    if (::fdatasync(journal) != 0) return system_failure("cannot flush", path, errno);
    return {};
  }

  // Called once the file holds every journalled change.
  void empty_journal() {
    // With no journal open and none on disk there is nothing to empty, and opening would create
    // one.
    if (journal < 0 && !files.contains(journal_file_name)) return;
    if (auto opened = open_journal(); !opened) return log_line("journal not emptied: " + opened.failure().text);
    // The descriptor stays open. Because of O_APPEND the next entry lands at the new end, offset
    // 0.
    if (::ftruncate(journal, 0) != 0 || ::fdatasync(journal) != 0) {
      log_line("journal not emptied: " + std::string(std::strerror(errno)));
    }
  }
};

// The writer thread starts during member initialisation, so the members run_writer() uses must be
// declared before writer_.
DocumentStore::DocumentStore(PostToMain post_to_main, std::chrono::milliseconds write_delay)
    : post_to_main_(std::move(post_to_main)), write_delay_(write_delay), writer_([this] { run_writer(); }) {}

DocumentStore::~DocumentStore() {
  // The read-ahead thread can schedule a write, so it is joined before the flush. The flush in
  // turn needs a running writer, so stopping_ is set only afterwards.
  if (reader_ahead_.joinable()) reader_ahead_.join();
  flush();
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  writer_.join();
}

DocumentStore::Folder* DocumentStore::find_loaded(const std::optional<std::string>& data_dir) {
  std::lock_guard lock(folders_mutex_);
  // Opens without creating, so asking about an unknown folder leaves the disk as it is. A folder
  // opened just for this question is closed again with the result.
  auto opened = open_folder(data_dir, false);
  return opened ? opened.value().known : nullptr;
}

// Call with folders_mutex_ held. The result carries either `known`, a folder already in use, or
// `fresh`, one the caller owns and must pass to keep_folder() to make it shared.
Result<DocumentStore::Opened> DocumentStore::open_folder(const std::optional<std::string>& data_dir, bool create) {
  auto path = storage::resolve_data_folder(data_dir);
  if (!path) return path.failure();
  const std::string name = path.value().string();
  if (const auto known = names_.find(name); known != names_.end()) return Opened{known->second, nullptr, name, {}};
  auto opened = storage::open_data_folder(data_dir, create);
  if (!opened) return opened.failure();
  auto identity = identity_of(opened.value());
  if (!identity) return identity.failure();
  // The same directory under a second name: the new name is remembered for the existing folder and
  // the descriptor just opened is dropped.
  if (const auto same = folders_.find(identity.value()); same != folders_.end()) {
    names_[name] = same->second.get();
    return Opened{same->second.get(), nullptr, name, identity.value()};
  }
  return Opened{nullptr, std::make_unique<Folder>(std::move(opened).value()), name, std::move(identity).value()};
}

void DocumentStore::keep_folder(Opened& opened) {
  // The raw pointer is taken before the unique_ptr is moved. Moving the owner does not move the
  // Folder, so pointers held in names_ and in the queues stay valid.
  opened.known = opened.fresh.get();
  names_[opened.name] = opened.known;
  folders_[opened.identity] = std::move(opened.fresh);
}

Result<DocumentStore::Folder*> DocumentStore::loaded_folder(const std::optional<std::string>& data_dir,
                                                            storage::TimePoint now, bool existing_only) {
  // Held for the whole load. A page load that arrives during the read-ahead waits here and then
  // finds the folder known, so the document is not read twice.
  std::lock_guard lock(folders_mutex_);
  auto opened = open_folder(data_dir, !existing_only);
  if (!opened) return opened.failure();
  if (opened.value().known) return opened.value().known;
  Folder* folder = opened.value().fresh.get();
  // Checked before the read, because read_or_create_document would otherwise create a document in
  // a folder that has none.
  if (existing_only && !folder->files.contains(storage::document_file_name)) {
    return Failure{"no document in " + folder->files.path().string(), FailureCode::refused};
  }
  DocumentText layout;
  std::uint64_t identity = 0;
  // Given every text the read answers, the last being the one kept.
  const auto take_parts = [&layout, &identity](const storage::SharedDocumentText& text) {
    identity = digest(*text);
    layout = DocumentText::scan_layout(text);
  };
  auto stored = storage::read_or_create_document(folder->files, now, take_parts);
  if (!stored) return stored.failure();
  // The folder is not shared until keep_folder(), so its fields are set here without model_mutex.
  // An error before that point discards the folder, and the next load starts afresh.
  folder->identity = identity;
  layout.set_form(stored.value().form);
  folder->model = std::move(layout);
  if (auto journal = folder->files.read_text(journal_file_name); journal && !journal.value().empty()) {
    const std::string where = (folder->files.path() / journal_file_name).string() + ": ";
    // The digest of the file just read goes in with the journal text. Entries are encoded with the
    // digest of the file they build on, which ties them to that version of the document.
    auto contents = read_journal(journal.value(), folder->identity);
    for (const auto& note : contents.notes) log_line(where + note);
    bool left_out = !contents.notes.empty();
    for (std::size_t index = 0; index < contents.payloads.size(); ++index) {
      const Json changes = Json::parse(contents.payloads[index], nullptr, false);
      auto parsed = parse_changes(changes);
      auto applied = parsed ? folder->model.apply(parsed.value()) : Result<void>(parsed.failure());
      if (applied) {
        // Only applied entries count. With two of three applied, generation is 2 and
        // written_generation 0, so the whole write scheduled below has work to do.
        ++folder->generation;
      } else {
        log_line(where + "entry " + std::to_string(index + 1) + " not applied: " + applied.failure().text);
        left_out = true;
      }
    }
    // What was left out goes when the journal is next emptied: its bytes are kept beside it first.
    if (left_out) {
      auto kept = storage::keep_copy_beside(folder->files, journal_file_name, journal.value());
      log_line(where + (kept ? "kept as " + kept.value() : "not kept: " + kept.failure().text));
    }
    // With nothing applied no whole write will follow, so the journal is emptied here.
    if (folder->generation == 0) folder->empty_journal();
  }
  keep_folder(opened.value());
  if (folder->generation > 0) schedule_write(*folder);
  return folder;
}

Result<DocumentSnapshot> DocumentStore::load_snapshot(const std::optional<std::string>& data_dir,
                                                      storage::TimePoint now, bool existing_only) {
  auto folder = loaded_folder(data_dir, now, existing_only);
  if (!folder) return folder.failure();
  // Noted only after a successful load, so a folder that could not be loaded is not chosen for the
  // next read-ahead.
  note_opened(data_dir);
  std::lock_guard lock(folder.value()->model_mutex);
  return folder.value()->model.snapshot();
}

void DocumentStore::read_ahead(std::filesystem::path opened_note) {
  std::optional<std::string> last;
  // A missing, unreadable or empty note gives nothing to read ahead; its path is still kept so
  // that later loads can write it.
  if (auto noted = storage::read_text_file(opened_note); noted && !noted.value().empty()) last = noted.value();
  {
    std::lock_guard lock(note_mutex_);
    opened_note_ = std::move(opened_note);
    noted_ = last;
  }
  if (!last) return;
  // Must not be reached again while reader_ahead_ is joinable: assigning to a joinable std::thread
  // ends the process.
  reader_ahead_ = std::thread([this, last] {
    // A folder gone or refused since is not read ahead; the page's load tells why.
    (void)loaded_folder(last, std::chrono::system_clock::now(), true);
  });
}

std::optional<std::string> DocumentStore::last_opened_folder() {
  std::lock_guard lock(note_mutex_);
  return noted_;
}

// Written only when a load names another folder than the last one (another account).
void DocumentStore::note_opened(const std::optional<std::string>& data_dir) {
  std::lock_guard lock(note_mutex_);
  if (opened_note_.empty() || !data_dir || data_dir->empty() || noted_ == data_dir) return;
  if (auto written = storage::write_file_atomically(opened_note_, *data_dir); !written) {
    return log_line("the folder to read ahead is not noted: " + written.failure().text);
  }
  // Set only after the write succeeded, so a failed note is tried again at the next load.
  noted_ = data_dir;
}

Result<std::string> DocumentStore::load(const std::optional<std::string>& data_dir, storage::TimePoint now) {
  auto snapshot = load_snapshot(data_dir, now);
  if (!snapshot) return snapshot.failure();
  // Rendering happens after load_snapshot() has released the model, so changes need not wait for
  // it.
  return render(snapshot.value());
}

Result<void> DocumentStore::save(std::string_view text, const std::optional<std::string>& data_dir) {
  constexpr std::string_view cannot_create = "Не удалось создать директорию: ";
  std::unique_lock folders(folders_mutex_);
  auto opened = open_folder(data_dir, true);
  if (!opened) return prefixed(cannot_create, opened.failure());
  if (Folder* known = opened.value().known) {
    // A known folder has its own locks, so other folders need not wait for this write.
    folders.unlock();
    return replace_document(*known, text);
  }
  // A folder first seen here is not read: the text replaces whatever it holds. It
  // stays locked until written, so no reader sees a model the file does not hold.
  auto written = replace_document(*opened.value().fresh, text);
  // A folder whose first save failed is not kept, so a later load reads what is on disk.
  if (written) keep_folder(opened.value());
  return written;
}

Result<void> DocumentStore::replace_document(Folder& state, std::string_view text) {
  // Keeps the writer thread off the files until the text, the counters and the emptied journal
  // agree again. If the write fails, the model stays as it was.
  std::lock_guard disk(state.disk);
  if (auto written = state.files.replace_keeping_backup(storage::document_file_name, storage::backup_file_name, text);
      !written) {
    return prefixed("Ошибка записи в zembra_data.json: ", written.failure());
  }
  {
    std::lock_guard lock(state.model_mutex);
    state.model = DocumentText::scan(std::string(text), storage::json_form(text));
    // From generation 7 both counters become 8. Queued changes up to 7 are then not journalled,
    // and a whole write already scheduled finds nothing to do.
    state.written_generation = ++state.generation;
    state.identity = digest(text);
    state.broken.reset();
  }
  state.empty_journal();
  return {};
}

// Refusals are answered directly, while an accepted change is answered through post_to_main_ once
// the writer has handled it. The model changes first, so a load can already show a change whose
// journal entry is still waiting.
void DocumentStore::apply(const std::optional<std::string>& data_dir, const Json& changes, Done done) {
  auto parsed = parse_changes(changes);
  if (!parsed) return done(refusal(parsed.failure().text));
  Folder* folder = find_loaded(data_dir);
  if (folder == nullptr) return done(refusal("the data folder is not loaded in this run"));
  std::uint64_t generation;
  {
    std::lock_guard lock(folder->model_mutex);
    // Set when a journal write failed. Only replace_document() clears it, since that puts a
    // complete text in the file.
    if (folder->broken) return done(refusal(*folder->broken));
    if (folder->model.needs_full_save()) return done(refusal("the document needs a whole save first"));
    if (auto applied = folder->model.apply(parsed.value()); !applied) return done(refusal(applied.failure().text));
    // The number travels with the queued change, so the writer can tell later whether a whole
    // write already covered it.
    generation = ++folder->generation;
  }
  {
    std::lock_guard lock(queue_mutex_);
    appends_.push_back({folder, generation, changes.dump(), std::move(done)});
  }
  schedule_write(*folder);
  queue_changed_.notify_all();
}

void DocumentStore::flush() {
  std::unique_lock lock(queue_mutex_);
  // Once stopping, the writer may have ended and nobody would raise flushes_done_.
  if (stopping_) return;
  const std::uint64_t ticket = ++flushes_requested_;
  queue_changed_.notify_all();
  // Comparing with >= lets one round serve several callers: tickets 4 and 5 requested before the
  // round starts are both done when flushes_done_ becomes 5.
  queue_changed_.wait(lock, [&] { return flushes_done_ >= ticket; });
}

void DocumentStore::schedule_write(Folder& folder) {
  std::lock_guard lock(queue_mutex_);
  // The first unwritten change sets the time; later ones do not push it back.
  writes_due_.try_emplace(&folder, Clock::now() + write_delay_);
  queue_changed_.notify_all();
}

// Each round starts with queue_mutex_ held and looks at all the state again, because it may have
// changed while the lock was released for file work.
void DocumentStore::run_writer() {
  std::unique_lock lock(queue_mutex_);
  for (;;) {
    // Waiting changes go to the journal before any whole write or flush is considered, so their
    // answers do not wait for a complete document.
    if (!appends_.empty()) {
      auto appends = std::move(appends_);
      appends_.clear();
      lock.unlock();
      write_appends(std::move(appends));
      lock.lock();
      continue;
    }
    const auto now = Clock::now();
    const bool flushing = flushes_done_ < flushes_requested_;
    std::vector<Folder*> due;
    for (auto entry = writes_due_.begin(); entry != writes_due_.end();) {
      if (flushing || entry->second <= now) {
        due.push_back(entry->first);
        entry = writes_due_.erase(entry);
      } else {
        ++entry;
      }
    }
    if (!due.empty() || flushing) {
      // Taken before the lock is released. If ticket 3 is being served and ticket 4 arrives during
      // the write, flushes_done_ becomes 3 and the next round serves 4.
      const std::uint64_t flushed = flushes_requested_;
      lock.unlock();
      for (Folder* folder : due) write_whole(*folder);
      lock.lock();
      if (flushing) {
        flushes_done_ = flushed;
        queue_changed_.notify_all();
      }
      continue;
    }
    // Tested after the work above, so queued changes and due writes are finished first. A write
    // not yet due does not hold up the exit.
    if (stopping_) return;
    if (writes_due_.empty()) {
      queue_changed_.wait(lock);
    } else {
      auto earliest = writes_due_.begin()->second;
      // Sleeps until the first folder is due. A notification or an early wake-up only leads to
      // another round.
      for (const auto& [folder, time] : writes_due_) earliest = std::min(earliest, time);
      queue_changed_.wait_until(lock, earliest);
    }
  }
}

void DocumentStore::write_appends(std::deque<Append> appends) {
  while (!appends.empty()) {
    // One write and one fdatasync for every waiting change of the same folder.
    Folder& folder = *appends.front().folder;
    std::vector<Append> batch;
    // Takes neighbours only, which keeps the queue order: changes for A, A, B, A make batches of
    // two, one and one.
    while (!appends.empty() && appends.front().folder == &folder) {
      batch.push_back(std::move(appends.front()));
      appends.pop_front();
    }
    Result<void> written;
    {
      std::lock_guard disk(folder.disk);
      std::uint64_t base, written_generation;
      {
        std::lock_guard lock(folder.model_mutex);
        // The base stays valid for the append below, because a new identity is set only while
        // `disk` is held.
        base = folder.identity;
        written_generation = folder.written_generation;
      }
      std::string bytes;
      // A change the file already holds (a whole write overtook it) is not journalled again.
      for (const Append& append : batch) {
        // With written_generation 5, change 5 adds no bytes and change 6 is encoded. If none is
        // left, `written` keeps its initial success and the changes are answered as written.
        if (append.generation > written_generation) bytes += encode_entry(base, append.payload);
      }
      if (!bytes.empty()) written = folder.append(bytes);
    }
    if (!written) {
      log_line("document changes not written: " + written.failure().text);
      std::lock_guard lock(folder.model_mutex);
      // The model now holds changes the journal lacks, so apply() refuses more until a whole save.
      folder.broken = "an earlier change could not be written";
    }
    for (Append& append : batch) {
      post_to_main_([done = std::move(append.done), written] {
        done(written ? written : prefixed(changes_not_written, written.failure()));
      });
    }
  }
}

void DocumentStore::write_whole(Folder& folder) {
  std::lock_guard disk(folder.disk);
  DocumentSnapshot snapshot;
  std::uint64_t generation;
  {
    std::lock_guard lock(folder.model_mutex);
    // Also ends a scheduled write that a save has overtaken.
    if (folder.generation == folder.written_generation || folder.model.needs_full_save()) return;
    // The snapshot and its generation are taken together, then the model is released so that
    // apply() can go on during the slow file write.
    snapshot = folder.model.snapshot();
    generation = folder.generation;
  }
  const auto parts = pieces(snapshot);
  std::size_t length = 0;
  for (const std::string_view piece : parts) length += piece.size();
  // Digested batch by batch just after each writev, while the bytes are still in the cache.
  Digest running(length);
  if (auto written = folder.files.replace_keeping_backup(storage::document_file_name, storage::backup_file_name, parts,
                                                         [&running](std::string_view piece) { running.add(piece); });
      !written) {
    // The journal still holds every change; try again later.
    log_line("document not written: " + written.failure().text);
    // The due entry was removed before this call, so without a new one nothing would bring the
    // folder back to the writer.
    schedule_write(folder);
    return;
  }
  {
    std::lock_guard lock(folder.model_mutex);
    folder.identity = running.finish();
    // Records the snapshot's generation, not the current one. If change 6 arrived while 5 was
    // being written, the file counts as holding 5 and change 6 is still journalled and written.
    folder.written_generation = generation;
  }
  // Journal appends need `disk`, held since before the snapshot, so no entry newer than the file
  // can be in the journal yet.
  folder.empty_journal();
}

}  // namespace zembra::host::documents
