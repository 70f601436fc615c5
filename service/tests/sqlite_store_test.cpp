// The SQLite store's transactions on a real database file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sqlite_store.hpp"
#include "support/test_client.hpp"

namespace zembra::service::testing {
namespace {

// GoogleTest builds this fixture anew for each test, so a test starts from its own database file
// with one account and no records, and nothing carries over between tests.
class SqliteStoreTest : public ::testing::Test {
 protected:
  SqliteStoreTest() {
    store_.add_account(
        {.account = {.id = "00112233aabbccdd", .email = "q@example.com", .name = "Q"}, .password_hash = "hash"});
  }

  // Passing no change number asks for all the records, where the migration test passes one to get
  // only later changes. The lookup with at() throws if the kind is absent, so the empty checks
  // below also need the store to return an entry for a kind without records.
  std::vector<std::string> transactions() {
    return store_.read_records("00112233aabbccdd", {RecordKind::transactions}, std::nullopt)
        .bodies.at(RecordKind::transactions);
  }

  // The id goes into the body as well, so a test can tell from the bodies alone which records came
  // back and in what order. It is pasted into JSON unescaped, so it must hold no quotes or
  // backslashes.
  void put(RecordBatch& batch, const std::string& id) {
    batch.put(RecordKind::transactions, id,
              {.deleted = false,
               .updated_at = 1,
               .device_id = {},
               .body = R"({"id":")" + id + "\"}",
               .content_digest = id,
               .created_at = {}});
  }

  // Declared before the store because members are built in order and destroyed in reverse: the
  // directory must exist when the database opens and outlive the open file.
  TempDir dir_;
  SqliteStore store_{dir_.path() / "store.db"};
};

// Stores tx-b, then tx-a, then tx-b again, and expects tx-b, tx-a: a rewrite must neither add a
// row nor move the record to the end. Each block destroys its batch before the next begins.
TEST_F(SqliteStoreTest, CommittedBatchesKeepTheirRecordsInFirstStoredOrder) {
  {
    auto batch = store_.begin_records("00112233aabbccdd");
    put(*batch, "tx-b");
    put(*batch, "tx-a");
    batch->commit();
  }
  {
    auto batch = store_.begin_records("00112233aabbccdd");
    put(*batch, "tx-b");  // rewritten in place
    batch->commit();
  }
  EXPECT_EQ(transactions(), (std::vector<std::string>{R"({"id":"tx-b"})", R"({"id":"tx-a"})"}));
}

TEST_F(SqliteStoreTest, BatchesLeftWithoutCommitOrByAnErrorKeepNothing) {
  {
    auto batch = store_.begin_records("00112233aabbccdd");
    put(*batch, "tx-a");
  }
  // The throw unwinds the lambda and destroys the batch after its put, so this covers rollback
  // during an exception, where the block above covers an ordinary scope exit.
  const auto fail_midway = [this] {
    auto batch = store_.begin_records("00112233aabbccdd");
    put(*batch, "tx-b");
    throw std::runtime_error("failure in the middle of a push");
  };
  EXPECT_THROW(fail_midway(), std::runtime_error);
  EXPECT_TRUE(transactions().empty());

  {
    auto batch = store_.begin_records("00112233aabbccdd");  // the store is usable afterwards
    put(*batch, "tx-c");
    batch->commit();
  }
  EXPECT_EQ(transactions().size(), 1u);
}

// The main thread holds one batch open while another thread asks for a second on the same account.
// The second may begin only after the first is gone, yet reads must neither block nor show
// uncommitted records.
TEST_F(SqliteStoreTest, BatchesOfOneAccountRunOneAtATimeWhileReadsGoOn) {
  auto first = store_.begin_records("00112233aabbccdd");
  put(*first, "tx-a");                  // holds the write lock too
  EXPECT_TRUE(transactions().empty());  // a read does not wait for it

  std::atomic<bool> second_began = false;
  std::thread second([this, &second_began] {
    auto batch = store_.begin_records("00112233aabbccdd");
    second_began = true;
  });
  // Gives the second thread time to reach begin_records. If that call did not wait, the flag would
  // normally be set by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(second_began);
  first->commit();
  // The first batch must be gone before the join, since the second thread waits for it and joining
  // earlier could hang the test.
  first.reset();
  second.join();
  EXPECT_TRUE(second_began);
  // Only tx-a counts, as the second batch stored nothing and ended without a commit.
  EXPECT_EQ(transactions().size(), 1u);
}

TEST_F(SqliteStoreTest, OnlyOneCallerAdvancesASignInSession) {
  store_.open_sign_in("d_k3j9x0qa1", 10);
  store_.open_sign_in("d_k3j9x0qa1", 99);  // a second opening changes nothing
  EXPECT_EQ(store_.find_sign_in("d_k3j9x0qa1")->expires_at_ms, 10);
  EXPECT_TRUE(store_.advance_sign_in("d_k3j9x0qa1", SignInState::pending, SignInState::signed_in, "00112233aabbccdd"));
  // The session has already left pending, so the same step fails the second time. The expected
  // state acts as a compare-and-set, which lets one of two competing callers win.
  EXPECT_FALSE(store_.advance_sign_in("d_k3j9x0qa1", SignInState::pending, SignInState::signed_in, "00112233aabbccdd"));
  EXPECT_EQ(store_.find_sign_in("d_k3j9x0qa1")->account_id, "00112233aabbccdd");
}

// A database written by the first service: versions come from the stored bodies,
// and pushes, pulls since a change number and sign-in challenges work on it.
TEST_F(SqliteStoreTest, AFirstVersionDatabaseIsMigratedWithItsRecords) {
  const auto file = dir_.path() / "first.db";
  {
    // The block closes this connection before the store opens the same file.
    sqlite::Database first(file);
    first.execute(R"sql(
      CREATE TABLE accounts (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
                             password_hash TEXT NOT NULL);
      CREATE TABLE tokens (digest TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id),
                           kind TEXT NOT NULL, expires_at INTEGER);
      CREATE INDEX tokens_by_expiry ON tokens(expires_at);
      CREATE TABLE sign_ins (id TEXT PRIMARY KEY, state TEXT NOT NULL, account_id TEXT, expires_at INTEGER NOT NULL);
      CREATE TABLE records (account_id TEXT NOT NULL REFERENCES accounts(id), kind TEXT NOT NULL,
                            record_id TEXT NOT NULL, deleted INTEGER NOT NULL, body TEXT NOT NULL,
                            digest TEXT NOT NULL, created_at TEXT NOT NULL, UNIQUE (account_id, kind, record_id));
      INSERT INTO accounts VALUES ('a1', 'old@example.com', 'Old', 'hash');
      INSERT INTO sign_ins VALUES ('d_old', 'pending', NULL, 9999999999999);
      INSERT INTO records VALUES
        ('a1', 'transactions', 'tx-stamped', 0, '{"id":"tx-stamped","updatedAt":1700000000000,"deviceId":"dev-a"}', 'd1', ''),
        ('a1', 'transactions', 'tx-bare', 0, '{"id":"tx-bare"}', 'd2', ''),
        ('a1', 'transactions', 'tx-odd', 0, '{"id":"tx-odd","updatedAt":"soon","deviceId":7}', 'd3', '');
      PRAGMA user_version = 1;)sql");
  }
  SqliteStore migrated{file};
  ASSERT_TRUE(migrated.find_account("a1").has_value());
  auto batch = migrated.begin_records("a1");
  // The checks below go by index, so they also require the results to follow the order of the
  // request.
  const auto versions = batch->find({{RecordKind::transactions, "tx-stamped"},
                                     {RecordKind::transactions, "tx-bare"},
                                     {RecordKind::transactions, "tx-odd"}});
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0]->updated_at, 1700000000000);
  EXPECT_EQ(versions[0]->device_id, "dev-a");
  EXPECT_EQ(versions[1]->updated_at, 0);
  // A value of the wrong type counts like a missing one: the text "soon" gives 0 and the number 7
  // gives an empty device id.
  EXPECT_EQ(versions[2]->updated_at, 0);
  EXPECT_EQ(versions[2]->device_id, "");

  // Read before tx-new is committed, so its change number marks the point after the three migrated
  // records. The later read from that number must return tx-new alone.
  const auto before = migrated.read_records("a1", {RecordKind::transactions}, std::nullopt);
  EXPECT_EQ(before.bodies.at(RecordKind::transactions).size(), 3u);
  batch->put(RecordKind::transactions, "tx-new",
             {.deleted = false,
              .updated_at = 1,
              .device_id = "dev-b",
              .body = R"({"id":"tx-new"})",
              .content_digest = "d4",
              .created_at = {}});
  batch->commit();
  batch.reset();
  EXPECT_EQ(
      migrated.read_records("a1", {RecordKind::transactions}, before.change_number).bodies.at(RecordKind::transactions),
      std::vector<std::string>{R"({"id":"tx-new"})"});

  EXPECT_TRUE(migrated.bind_sign_in_challenge("d_old", "challenge"));
  EXPECT_EQ(migrated.find_sign_in("d_old")->challenge, "challenge");
}

TEST_F(SqliteStoreTest, ANewerSchemaIsRefused) {
  const auto file = dir_.path() / "newer.db";
  { sqlite::Database(file).execute("PRAGMA user_version = 99"); }
  EXPECT_THROW(SqliteStore{file}, std::runtime_error);
}

}  // namespace
}  // namespace zembra::service::testing
