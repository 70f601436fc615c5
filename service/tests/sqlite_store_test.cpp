// The SQLite store's transactions on a real database file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sqlite_store.hpp"
#include "support/test_client.hpp"

namespace zembra::service::testing {
namespace {

class SqliteStoreTest : public ::testing::Test {
 protected:
  SqliteStoreTest() {
    store_.add_account({.account = {.id = "00112233aabbccdd", .email = "q@example.com", .name = "Q"},
                        .password_hash = "hash"});
  }

  std::vector<std::string> transactions() {
    return store_.read_records("00112233aabbccdd", {RecordKind::transactions}, std::nullopt)
        .bodies.at(RecordKind::transactions);
  }

  void put(RecordBatch& batch, const std::string& id) {
    batch.put(RecordKind::transactions, id,
              {.deleted = false,
               .updated_at = 1,
               .device_id = {},
               .body = R"({"id":")" + id + "\"}",
               .content_digest = id,
               .created_at = {}});
  }

  TempDir dir_;
  SqliteStore store_{dir_.path() / "store.db"};
};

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

TEST_F(SqliteStoreTest, BatchesOfOneAccountRunOneAtATimeWhileReadsGoOn) {
  auto first = store_.begin_records("00112233aabbccdd");
  put(*first, "tx-a");  // holds the write lock too
  EXPECT_TRUE(transactions().empty());  // a read does not wait for it

  std::atomic<bool> second_began = false;
  std::thread second([this, &second_began] {
    auto batch = store_.begin_records("00112233aabbccdd");
    second_began = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(second_began);
  first->commit();
  first.reset();
  second.join();
  EXPECT_TRUE(second_began);
  EXPECT_EQ(transactions().size(), 1u);
}

TEST_F(SqliteStoreTest, OnlyOneCallerAdvancesASignInSession) {
  store_.open_sign_in("d_k3j9x0qa1", 10);
  store_.open_sign_in("d_k3j9x0qa1", 99);  // a second opening changes nothing
  EXPECT_EQ(store_.find_sign_in("d_k3j9x0qa1")->expires_at_ms, 10);
  EXPECT_TRUE(store_.advance_sign_in("d_k3j9x0qa1", SignInState::pending, SignInState::signed_in, "00112233aabbccdd"));
  EXPECT_FALSE(store_.advance_sign_in("d_k3j9x0qa1", SignInState::pending, SignInState::signed_in, "00112233aabbccdd"));
  EXPECT_EQ(store_.find_sign_in("d_k3j9x0qa1")->account_id, "00112233aabbccdd");
}

TEST_F(SqliteStoreTest, ANewerSchemaIsRefused) {
  const auto file = dir_.path() / "newer.db";
  { sqlite::Database(file).execute("PRAGMA user_version = 99"); }
  EXPECT_THROW(SqliteStore{file}, std::runtime_error);
}

}  // namespace
}  // namespace zembra::service::testing
