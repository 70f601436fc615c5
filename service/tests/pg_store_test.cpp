// The PostgreSQL store on its own, on a fresh database of the suite's cluster.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <future>
#include <thread>

#include "pg_store.hpp"
#include "support/postgres.hpp"

namespace zembra::service::testing {
namespace {

using namespace std::chrono_literals;

// Each test works on a database of its own, made in SetUp. The optional stays empty until then,
// because the cluster's address is known only at run time.
class PgStoreTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test body from running. So settings() and
  // run_sql() can dereference database_ without checking it.
  void SetUp() override {
    const auto cluster = suite_cluster();
    if (!cluster) GTEST_SKIP() << "No PostgreSQL cluster (ZEMBRA_TEST_POSTGRES)";
    database_.emplace(*cluster);
  }

  // The short pool_wait keeps the test of a full pool quick. The pool size is a parameter so that
  // the same test can make the pool small enough to fill.
  PgSettings settings(std::size_t connections = 4) const {
    return {.url = database_->url(), .connections = connections, .limits = {}, .pool_wait = 300ms};
  }

  // Runs over a connection of its own, outside the store's pool. Only statements that return no
  // rows pass: a SELECT would end with PGRES_TUPLES_OK and fail the check.
  void run_sql(const std::string& sql) const {
    PGconn* connection = PQconnectdb(database_->url().c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
    // The text belongs to the result, so it is copied before PQclear frees it. The assertion comes
    // last because it returns at once on failure and would skip the clean-up.
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(connection);
    ASSERT_TRUE(done) << message;
  }

  static void add_account(PgStore& store, const std::string& id) {
    ASSERT_TRUE(
        store.add_account({.account = {.id = id, .email = id + "@example.com", .name = id}, .password_hash = "hash"}));
  }

  // The body also serves as the digest, so two versions with different bodies differ in digest
  // too, and a test can recognise a version by either.
  static StoredRecord version(std::int64_t updated_at, const std::string& body) {
    return {.deleted = false,
            .updated_at = updated_at,
            .device_id = "d",
            .body = body,
            .content_digest = body,
            .created_at = ""};
  }

  std::optional<TestDatabase> database_;
};

TEST_F(PgStoreTest, InstancesStartingTogetherShareOneSchemaAndANewerOneIsRefused) {
  // Both constructors run at once on an empty database. An exception in either thread is rethrown
  // by get(), so losing the race to create the schema would fail the test.
  auto first = std::async(std::launch::async, [&] { return std::make_unique<PgStore>(settings()); });
  auto second = std::async(std::launch::async, [&] { return std::make_unique<PgStore>(settings()); });
  const auto store = first.get();
  second.get();
  add_account(*store, "a1");
  EXPECT_TRUE(PgStore(settings()).find_account("a1"));  // a later start keeps what is stored

  // Raising the stored version by one makes the running code the older side.
  run_sql("UPDATE zembra_schema SET version = version + 1");
  try {
    PgStore newer(settings());
    FAIL() << "a newer schema was opened";
  } catch (const std::runtime_error& refusal) {
    EXPECT_NE(std::string(refusal.what()).find("newer"), std::string::npos) << refusal.what();
  }
}

TEST_F(PgStoreTest, BatchesKeepTheirRecordsOnlyWhenCommittedInFirstStoredOrder) {
  PgStore store(settings());
  add_account(store, "a1");
  {
    // The batch goes out of scope without commit(), so its put must leave nothing behind.
    auto abandoned = store.begin_records("a1");
    abandoned->put(RecordKind::goals, "g1", version(10, R"({"id":"g1"})"));
  }
  EXPECT_TRUE(store.read_records("a1", {RecordKind::goals}, std::nullopt).bodies.at(RecordKind::goals).empty());

  // One commit for each record gives change numbers 1 to 3. The ids are out of alphabetical order
  // on purpose: sorting by id would give t1 first, while the expected order starts with t2.
  for (const char* id : {"t2", "t1", "t3"}) {
    auto batch = store.begin_records("a1");
    batch->put(RecordKind::transactions, id, version(10, std::string(R"({"id":")") + id + "\"}"));
    batch->commit();
  }
  {
    // The fourth commit replaces t2, which must keep its first place in the list.
    auto batch = store.begin_records("a1");
    batch->put(RecordKind::transactions, "t2", version(20, R"({"id":"t2","v":2})"));
    batch->commit();
  }
  const RecordChanges all = store.read_records("a1", {RecordKind::transactions}, std::nullopt);
  EXPECT_EQ(all.bodies.at(RecordKind::transactions),
            (std::vector<std::string>{R"({"id":"t2","v":2})", R"({"id":"t1"})", R"({"id":"t3"})"}));
  // Three commits and the replacement make 4; the abandoned batch took no number. Reading since 3
  // therefore yields only t2.
  EXPECT_EQ(all.change_number, 4);
  const RecordChanges since = store.read_records("a1", {RecordKind::transactions}, 3);
  EXPECT_EQ(since.bodies.at(RecordKind::transactions), (std::vector<std::string>{R"({"id":"t2","v":2})"}));
  // A number the account never reached reads everything.
  EXPECT_EQ(store.read_records("a1", {RecordKind::transactions}, 99).bodies.at(RecordKind::transactions).size(), 3u);

  // Answers match the requested keys by position, with an empty entry for the missing record.
  const auto found = store.begin_records("a1")->find(
      {{RecordKind::transactions, "t3"}, {RecordKind::transactions, "missing"}, {RecordKind::transactions, "t2"}});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0]->updated_at, 10);
  EXPECT_FALSE(found[1]);
  EXPECT_EQ(found[2]->content_digest, R"({"id":"t2","v":2})");
}

TEST_F(PgStoreTest, ABatchHoldsItsAccountUntilItEndsWhileOtherAccountsGoOn) {
  PgStore store(settings());
  add_account(store, "a1");
  add_account(store, "a2");
  auto held = store.begin_records("a1");
  std::promise<void> began;
  // The promise is set only after begin_records returns, so it shows whether the second batch got
  // past the first.
  auto waiting = std::async(std::launch::async, [&] {
    auto batch = store.begin_records("a1");
    began.set_value();
    batch->put(RecordKind::goals, "g1", version(5, R"({"id":"g1","by":"second"})"));
    batch->commit();
  });
  EXPECT_EQ(began.get_future().wait_for(300ms), std::future_status::timeout);
  {
    auto other = store.begin_records("a2");  // another account is not held up
    other->commit();
  }
  // The held batch writes stamp 4 and the waiting one stamp 5. Since the second can begin only
  // after the first has ended, its body must be the one left.
  held->put(RecordKind::goals, "g1", version(4, R"({"id":"g1","by":"first"})"));
  held->commit();
  // Without this the batch object would live until the end of the test, beyond the wait for the
  // other thread.
  held.reset();
  waiting.get();
  EXPECT_EQ(store.read_records("a1", {RecordKind::goals}, std::nullopt).bodies.at(RecordKind::goals),
            (std::vector<std::string>{R"({"id":"g1","by":"second"})"}));
}

TEST_F(PgStoreTest, ThePoolHoldsAtMostItsSizeAndABusyPoolIsUnavailableNotStuck) {
  PgStore store(settings(2));
  add_account(store, "a1");
  auto first = store.begin_records("a1");
  // A second batch on a1 would wait for the first, so another account is used to take the second
  // connection.
  auto second = store.begin_records("a2");  // each batch keeps its connection until it ends
  EXPECT_THROW(store.find_account("a1"), StoreUnavailable);
  // Dropping a batch without committing must also give its connection back.
  first.reset();
  EXPECT_TRUE(store.find_account("a1"));
}

}  // namespace
}  // namespace zembra::service::testing
