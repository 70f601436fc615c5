// The update download against a real https server on loopback, with a
// certificate made for this run and trusted by these tests alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "update/download.hpp"
#include "update/signature.hpp"
#include "update/update_files.hpp"

namespace zembra::host::update {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both seeds are 32 characters long. The public half of this pair goes into the settings of each
// UpdateTest, so its signatures are the ones to accept; the second pair signs offers that must be
// refused.
const KeyPair release_key = key_pair_from_seed("zembra update tests release key!");
const KeyPair other_key = key_pair_from_seed("someone else's key, not ours....");

// The time is taken from a steady clock when the event reaches the sink, so a change of the system
// time cannot distort the gaps measured between events.
struct Event {
  Json payload;
  Clock::time_point at;
};

// Checks the name of each event as it arrives and keeps the payload with its time. The lock covers
// the writers only: tests read `events` directly, and so only after the download call has
// returned.
class RecordingSink : public EventSink {
 public:
  void send(std::string event, Json payload) override {
    EXPECT_EQ(event, progress_event);
    std::lock_guard lock(mutex_);
    // The clock is read while the lock is held, so the times in the vector never run backwards.
    events.push_back({std::move(payload), Clock::now()});
  }
  std::vector<Event> events;

 private:
  std::mutex mutex_;
};

// Replaces an existing file. The stream closes on return, so whoever opens the path next sees the
// whole text.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// The empty braces are the end-of-stream iterator. A file that cannot be opened reads as "", so a
// comparison with expected contents fails instead of throwing.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A missing folder gives the same empty set as an empty one. Tests that need to tell the two apart
// ask fs::exists as well.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The https server, its certificate and the installers it serves, shared by all tests.
class Server {
 public:
  // Each step needs the one before: the folder holds the key and certificate, the server is
  // started with both, and its address is known only once it reports its port. A step that fails
  // throws, so no test runs against half a server.
  Server() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zembra-update-server-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(files());
    const std::string make_certificate =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        (root_ / "key.pem").string() + "' -out '" + certificate().string() + "' 2>/dev/null";
    if (std::system(make_certificate.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    // `exec` puts python in the place of the shell that popen starts, so no extra shell stays
    // between this process and the server.
    const std::string start = "exec python3 '" ZEMBRA_UPDATE_TEST_SERVER "' '" + files().string() + "' '" +
                              certificate().string() + "' '" + (root_ / "key.pem").string() + "'";
    output_ = popen(start.c_str(), "r");
    int port = 0;
    // Blocks until the server prints its line, which also makes the constructor wait for it to be
    // up. Anything but two numbers read, such as end of output from a server that exited, counts
    // as a failed start.
    if (output_ == nullptr || std::fscanf(output_, "port %d pid %d", &port, &pid_) != 2) {
      throw std::runtime_error("the test server did not start");
    }
    base_ = "https://127.0.0.1:" + std::to_string(port) + "/";
  }
  ~Server() {
    // The server runs until stopped; pclose would wait for it forever.
    kill(pid_, SIGTERM);
    pclose(output_);
    fs::remove_all(root_);
  }

  fs::path files() const { return root_ / "files"; }
  fs::path certificate() const { return root_ / "certificate.pem"; }
  std::string address(const std::string& path) const { return base_ + path; }

 private:
  fs::path root_;
  FILE* output_ = nullptr;
  int pid_ = 0;
  std::string base_;
};

// Built on the first call, which is in SetUp, and destroyed when the process exits. If the
// constructor throws, the next call tries again.
Server& server() {
  static Server instance;
  return instance;
}

// Gives each test a root folder and settings of its own, while the served files are shared. Tests
// reuse names such as setup.run and overwrite each other's files, so each makes its installer
// first. The marker's path lies under the test's own root, so an installer started by an earlier
// test cannot leave its mark here.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zembra-update-test-XXXXXX";
    root_ = mkdtemp(pattern);
    settings_.public_key = release_key.public_key;
    // Neither `run` nor the folder in it is created here: making them, with the right permissions,
    // is part of what is tested.
    settings_.folder = root_ / "run" / "zembra_updates";
    settings_.time_limit = std::chrono::seconds(20);
    settings_.trusted_certificates = server().certificate();
  }
  void TearDown() override { fs::remove_all(root_); }

  // An installer that records how it was started, padded to `size` bytes after its
  // last command so the download takes many pieces. Served as `name`.
  std::string make_installer(const std::string& name, std::size_t size = 200 * 1024) {
    // The script writes its argument count, so "arguments 0" shows both that it ran and that it
    // was started without arguments. `exit 0` ends the shell before it reaches the padding.
    std::string script = "#!/bin/sh\necho \"arguments $#\" > '" + marker().string() + "'\nexit 0\n";
    // `size` must exceed the script's own length, because resize would also cut it. The smallest
    // size used here is 4096.
    script.resize(size, '#');
    write_file(server().files() / name, script);
    return script;
  }
  // Signs and measures the file as it is on disk now, so it must be called after make_installer
  // and before any change meant to be noticed. `name` is the served file; `file_name` is what the
  // offer claims.
  Installer signed_installer(const std::string& name, const std::string& file_name) {
    auto signature = sign_file(server().files() / name, release_key.secret_key);
    return {file_name, signature.value(), fs::file_size(server().files() / name)};
  }
  fs::path marker() const { return root_ / "installer-ran"; }
  // The installer runs on its own; give it a moment to leave its mark (less when none is expected).
  // The installer runs in a session of its own: its marker may exist before it is written whole.
  bool installer_ran(int tries = 500) const {
    // Up to 500 tries 20 ms apart, so about 10 seconds before giving up; success returns at once.
    // The shell creates the marker before echo fills it, hence the comparison of its contents.
    for (; tries > 0; --tries) {
      if (fs::exists(marker()) && read_file(marker()) == "arguments 0\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Absence can only be watched for a while: 15 tries of 20 ms, about 300 ms, which each passing
  // call spends in full.
  bool installer_never_ran() const { return !installer_ran(15); }

  fs::path root_;
  UpdateSettings settings_;
};

// Checks every event but the last, which the caller compares itself because its status differs.
// `announced` is 0 when the server sent no length; progress must then stay at 0.0. A failed ASSERT
// here leaves only this function, not the calling test.
void expect_downloading_events_paced(const std::vector<Event>& events, std::uint64_t announced) {
  ASSERT_FALSE(events.empty());
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i) + ": " + events[i].payload.dump());
    const Json& payload = events[i].payload;
    EXPECT_EQ(payload["status"], "downloading");
    EXPECT_EQ(payload["totalBytes"], announced);
    EXPECT_LE(payload["progress"].get<double>(), 1.0);
    if (announced == 0) {
      EXPECT_EQ(payload["progress"], 0.0);
    }
    // An event that reaches the announced size may come early. With 204800 announced, one at
    // 204800 bytes is exempt from the interval and one at 204799 is not. With nothing announced no
    // event is exempt, and the first has no predecessor to be measured against.
    const bool size_reached = announced > 0 && payload["downloadedBytes"].get<std::uint64_t>() >= announced;
    if (i > 0 && !size_reached) {
      EXPECT_GE(events[i].at - events[i - 1].at, progress_interval) << "events closer than the interval";
    }
  }
}

// `name` becomes part of the test's name, so it must be unique and made of letters and digits.
struct DownloadCase {
  std::string name;
  std::string query;
  bool announced;  // the server sends Content-Length
};

class Download : public UpdateTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(Download, StreamsChecksAndStartsTheInstaller) {
  const std::string body = make_installer("setup.run");
  RecordingSink sink;
  const auto result = download_and_install(server().address("setup.run?pace=5&" + GetParam().query),
                                           signed_installer("setup.run", "Zembra_Setup_x64.run"), settings_, sink);
  ASSERT_TRUE(result.ok()) << result.failure().text;

  const fs::path installed = settings_.folder / "Zembra_Setup_x64.run";
  // Comparing the whole set also proves that no temporary or partial file is left beside the
  // installer.
  EXPECT_EQ(names_in(settings_.folder), std::set<std::string>{"Zembra_Setup_x64.run"});
  EXPECT_EQ(read_file(installed), body);
  EXPECT_EQ(fs::status(settings_.folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_TRUE(installer_ran());

  const auto& events = sink.events;
  expect_downloading_events_paced(events, GetParam().announced ? body.size() : 0);
  // The last event gives the real size as the total even if none was announced: for the default
  // installer 204800 of 204800 bytes, progress 1.0.
  EXPECT_EQ(
      events.back().payload,
      (Json{
          {"progress", 1.0}, {"downloadedBytes", body.size()}, {"totalBytes", body.size()}, {"status", "completed"}}));
  if (GetParam().announced) {
    // The piece that reaches the size is reported at once, however soon after the last.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].payload["progress"], 1.0);
    EXPECT_EQ(events[events.size() - 2].payload["downloadedBytes"], body.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, Download,
                         ::testing::Values(DownloadCase{"AnnouncedSize", "mode=sized", true},
                                           DownloadCase{"NoContentLength", "mode=unsized", false},
                                           DownloadCase{"BodyLongerThanAnnounced", "mode=longer", true}),
                         [](const auto& info) { return info.param.name; });

// `change_offer` edits the offer after it was signed; nullptr leaves it as it is. The error must
// begin with `error_prefix` and contain `error_part` somewhere; an empty part always matches.
struct RefusedCase {
  std::string name;
  std::string path;  // on the server; "" for an address that is not https
  std::function<void(Installer&)> change_offer;
  std::string error_prefix;
  std::string error_part;
  bool file_created;  // whether the download got as far as the file (then deleted)
};

class RefusedDownload : public UpdateTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDownload, LeavesNothingToRun) {
  make_installer("setup.run");
  Installer offer = signed_installer("setup.run", "Zembra_Setup_x64.run");
  if (GetParam().change_offer) GetParam().change_offer(offer);
  const std::string address =
      GetParam().path.empty() ? "http://127.0.0.1:9/setup.run" : server().address(GetParam().path);
  // Replaces the 20 seconds from SetUp, so that a body that stalls fails the download soon.
  settings_.time_limit = std::chrono::milliseconds(1500);
  RecordingSink sink;

  const auto result = download_and_install(address, offer, settings_, sink);
  ASSERT_FALSE(result.ok());
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(result.failure().text.rfind(GetParam().error_prefix, 0), 0u) << result.failure().text;
  EXPECT_NE(result.failure().text.find(GetParam().error_part), std::string::npos) << result.failure().text;
  EXPECT_EQ(names_in(settings_.folder), std::set<std::string>{}) << "a refused or partial file stays";
  // A refused address must fail before the folder is made. In the other cases the folder stays,
  // but empty.
  EXPECT_EQ(fs::exists(settings_.folder), !GetParam().path.empty()) << "the folder is made only for a download";
  EXPECT_TRUE(installer_never_ran());
  if (!GetParam().file_created) {
    EXPECT_TRUE(sink.events.empty());
  }
}

// Begins the refusals download_and_install gives for the installer itself, as opposed to the
// connection or the folder. install_bytes puts an English prefix before the same kind of reason.
const std::string refused = "Установщик отклонён: ";

// In the two size cases the signature still fits, so only the size can cause the refusal: the file
// has 204800 bytes and the offer says 204799 or 204801. Each offer is signed afresh in the test,
// so an edit here does not reach the next case.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDownload,
    ::testing::Values(
        RefusedCase{"NotHttps", "", nullptr, "Обновления скачиваются только по https", "http://127.0.0.1:9", false},
        RefusedCase{"NotFound", "missing.run", nullptr, "Ошибка подключения к серверу: ", "404", false},
        RefusedCase{"StalledBody", "setup.run?mode=stall", nullptr, "Ошибка скачивания: ", "", true},
        RefusedCase{"Truncated", "setup.run?mode=truncated", nullptr, "Ошибка скачивания: ", "", true},
        RefusedCase{"SignedByAnotherKey", "setup.run",
                    [](Installer& offer) {
                      // A well-formed signature over the right bytes; only the key behind it
                      // differs from the one in the settings.
                      offer.signature = sign_file(server().files() / "setup.run", other_key.secret_key).value();
                    },
                    refused, "подпись не подходит", true},
        RefusedCase{"NoSignature", "setup.run", [](Installer& offer) { offer.signature.clear(); }, refused,
                    "нет подписи", true},
        RefusedCase{"SignatureNotBase64", "setup.run", [](Installer& offer) { offer.signature = "not base64!"; },
                    refused, "повреждена", true},
        RefusedCase{"LargerThanOffered", "setup.run", [](Installer& offer) { *offer.size -= 1; }, refused, "больше",
                    true},
        RefusedCase{"SmallerThanOffered", "setup.run", [](Installer& offer) { *offer.size += 1; }, refused,
                    "размер файла", true}),
    [](const auto& info) { return info.param.name; });

// One byte is replaced in place after signing, so the size still matches and only the signature
// can reveal the change. "completed" is still reported: it says that the bytes arrived, not that
// they were accepted.
TEST_F(UpdateTest, AFileChangedOnTheServerIsRefused) {
  const std::string body = make_installer("setup.run");
  const Installer offer = signed_installer("setup.run", "setup.run");
  std::string changed = body;
  changed[body.find("exit 0")] = 'X';
  write_file(server().files() / "setup.run", changed);
  RecordingSink sink;
  const auto result = download_and_install(server().address("setup.run"), offer, settings_, sink);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().text, refused + "подпись не подходит к файлу установщика");
  EXPECT_EQ(sink.events.back().payload["status"], "completed");
  EXPECT_EQ(names_in(settings_.folder), std::set<std::string>{});
  EXPECT_TRUE(installer_never_ran());
}

// The offer is correctly signed, so the empty key alone must cause the refusal. Without a key the
// check has to fail, not be skipped.
TEST_F(UpdateTest, ABuildWithoutAKeyRefusesEveryUpdate) {
  make_installer("setup.run");
  settings_.public_key.clear();
  RecordingSink sink;
  const auto result =
      download_and_install(server().address("setup.run"), signed_installer("setup.run", "setup.run"), settings_, sink);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().text, refused + "эта сборка не может проверять обновления: в ней нет ключа проверки");
  EXPECT_TRUE(installer_never_ran());
}

// On Linux a backslash is an ordinary character to std::filesystem, so path::filename would keep
// this whole name. Splitting at both kinds of slash is what yields "escaped.run".
TEST_F(UpdateTest, ANameWithDirectoryPartsStaysInTheUpdatesFolder) {
  make_installer("setup.run");
  RecordingSink sink;
  const auto result = download_and_install(server().address("setup.run"),
                                           signed_installer("setup.run", "..\\..\\escaped.run"), settings_, sink);
  ASSERT_TRUE(result.ok()) << result.failure().text;
  EXPECT_EQ(names_in(settings_.folder), std::set<std::string>{"escaped.run"});
  EXPECT_EQ(names_in(root_ / "run"), std::set<std::string>{"zembra_updates"});
  EXPECT_TRUE(installer_ran());
}

TEST_F(UpdateTest, AnUpdatesFolderOthersCanEnterIsRefused) {
  make_installer("setup.run");
  fs::create_directories(settings_.folder);
  // Set explicitly because create_directories is subject to the umask, which would normally
  // withhold some of these bits.
  fs::permissions(settings_.folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  RecordingSink sink;
  const auto result =
      download_and_install(server().address("setup.run"), signed_installer("setup.run", "setup.run"), settings_, sink);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().text.rfind("Не удалось создать временный файл: ", 0), 0u) << result.failure().text;
  EXPECT_EQ(names_in(settings_.folder), std::set<std::string>{});
}

// Covers the path that gets bytes in memory, without a download. An offer with no file name is
// stored as Zembra-Setup.run. After the second, refused call the folder must be empty, so the file
// from the first call is gone too.
TEST_F(UpdateTest, InstallBytesChecksTheSignatureBeforeStarting) {
  const std::string body = make_installer("bytes.run", 4096);
  const std::vector<std::uint8_t> bytes(body.begin(), body.end());
  Installer offer = signed_installer("bytes.run", "");
  offer.file_name.reset();

  ASSERT_TRUE(install_bytes(bytes, offer, settings_).ok());
  EXPECT_EQ(names_in(settings_.folder), std::set<std::string>{"Zembra-Setup.run"});
  EXPECT_TRUE(installer_ran());

  // The first installer has finished writing by now, as installer_ran saw the full text. Without
  // this removal its mark would pass for a run of the refused one.
  fs::remove(marker());
  offer.signature = sign_file(server().files() / "bytes.run", other_key.secret_key).value();
  const auto refusal = install_bytes(bytes, offer, settings_);
  ASSERT_FALSE(refusal.ok());
  EXPECT_EQ(refusal.failure().text, "Installer refused: подпись не подходит к файлу установщика");
  EXPECT_EQ(names_in(settings_.folder), std::set<std::string>{});
  EXPECT_TRUE(installer_never_ran());
}

struct NameCase {
  std::string given;
  std::string kept;
};

class FinalNamePart : public ::testing::TestWithParam<NameCase> {};

TEST_P(FinalNamePart, DropsEveryDirectoryPart) {
  EXPECT_EQ(final_name_part(GetParam().given, "default.run"), GetParam().kept);
}

// A name ending in a separator has no last part, and "." and ".." name directories, so these fall
// back to the default just as an empty name does.
INSTANTIATE_TEST_SUITE_P(Names, FinalNamePart,
                         ::testing::Values(NameCase{"setup.run", "setup.run"}, NameCase{"a/b/setup.run", "setup.run"},
                                           NameCase{"..\\..\\setup.run", "setup.run"},
                                           NameCase{"/abs/dir/", "default.run"}, NameCase{"", "default.run"},
                                           NameCase{"x/..", "default.run"}, NameCase{".", "default.run"}));

// The variable belongs to the whole process, so it is put back at the end. The checks are EXPECT
// and not ASSERT so that a failure still gets there.
TEST(UpdatesFolder, FollowsTheRuntimeFolderWhenItIsAbsolute) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied before the first setenv, which may invalidate the pointer from getenv. Afterwards
  // `saved` only tells whether the variable was set.
  const std::string restore = saved != nullptr ? saved : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(updates_folder(), "/run/user/4242/zembra_updates");
  setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  EXPECT_EQ(updates_folder(), "/tmp/zembra_updates");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(updates_folder(), "/tmp/zembra_updates");
  if (saved != nullptr) setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

}  // namespace
}  // namespace zembra::host::update
