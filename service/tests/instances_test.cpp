// Two service instances on one PostgreSQL database, over real loopback sockets.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "support/postgres.hpp"
#include "support/sync_fixtures.hpp"
#include "support/test_client.hpp"
#include "zembra/service/service.hpp"

namespace zembra::service::testing {
namespace {

// Runs two service instances in one process on a shared PostgreSQL database and checks that a
// client of one sees what was done through the other. The fixture starts a fresh database and both
// instances before each of its tests; clients then sign in, push over HTTP, listen on a live
// socket and pull, with the pushing and the observing side often on different instances. The
// concurrency test hammers both instances from several threads while another thread follows by
// cursor. The restart test builds its own cluster, because it pauses the database under the
// running instances.
constexpr const char* password = "correct horse battery";
// Compared with the received text as a whole string, so a further field or different spacing in
// the notice would fail the tests.
constexpr const char* notice = R"({"type":"SYNC_UPDATE"})";

// The order of the members matters: they are initialised as declared, and port takes its value
// from service.start(), so service has to come first. options() is static because it runs before
// any member exists.
struct Instance {
  explicit Instance(const std::string& url) : service(options(url)), port(service.start()) {}
  static Options options(const std::string& url) {
    Options options;
    options.database = url;
    options.allowed_origins = {"zembra://app"};
    return options;
  }
  Service service;
  unsigned short port;
};

// The stamp doubles as the amount, so a stored record whose amount and updatedAt disagree would be
// a mix of two versions.
nlohmann::json transaction(const std::string& id, std::int64_t stamp, const std::string& device) {
  return {{"id", id}, {"profileId", "default"}, {"amount", stamp}, {"updatedAt", stamp}, {"deviceId", device}};
}

Answer push(unsigned short port, const std::string& token, const nlohmann::json& body) {
  return post_json(port, "/api/sync/push", body.dump(), token);
}

// With an empty since the query is left out and the whole state is asked for; otherwise the cursor
// is appended as it stands, without escaping. A wrong status is recorded with EXPECT because
// ASSERT cannot be used in a function that returns a value, so the body is still parsed
// afterwards.
nlohmann::json pulled(unsigned short port, const std::string& token, const std::string& since = {}) {
  const Answer answer = get(port, "/api/sync/pull" + (since.empty() ? std::string() : "?since=" + since), token);
  EXPECT_EQ(answer.result_int(), 200) << answer.body();
  return json_of(answer);
}

// The members are destroyed in reverse order, so both instances are gone before the database
// object they were started on.
class InstancesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto cluster = suite_cluster();
    // Skipping leaves the three optionals empty; gtest then does not run the test body, which
    // dereferences them unchecked.
    if (!cluster) GTEST_SKIP() << "No PostgreSQL cluster (ZEMBRA_TEST_POSTGRES)";
    database_.emplace(*cluster);
    first_.emplace(database_->url());
    second_.emplace(database_->url());
  }

  std::optional<TestDatabase> database_;
  std::optional<Instance> first_;
  std::optional<Instance> second_;
};

TEST_F(InstancesTest, APushOnOneReachesTheSocketsAndPullsOfTheOther) {
  const SignedIn laptop = sign_in(first_->port, "ann@example.com", password, true);
  const SignedIn phone = sign_in(second_->port, "ann@example.com", password, false);  // the account is shared
  EXPECT_EQ(phone.user, laptop.user);
  const SignedIn other = sign_in(second_->port, "bo@example.com", password, true);
  // The sockets are opened before the push, so its notice finds them already listening.
  LiveSocket phone_socket(second_->port, phone.access_token);
  LiveSocket laptop_socket(first_->port, laptop.access_token);
  LiveSocket other_socket(second_->port, other.access_token);

  const nlohmann::json body = full_push_body(1000);
  ASSERT_EQ(push(first_->port, laptop.access_token, body).result_int(), 200);
  EXPECT_EQ(phone_socket.receive(), notice);
  EXPECT_EQ(laptop_socket.receive(), notice);  // the pushing instance hears it through the database too
  const nlohmann::json on_phone = pulled(second_->port, phone.access_token);
  EXPECT_EQ(on_phone.at("goals"), body.at("goals"));
  EXPECT_EQ(on_phone.at("transactions"), body.at("transactions"));

  // The cursor one instance gave is good on the other.
  nlohmann::json edited = body["transactions"][0];
  // 2000 lies above the 1000 given to full_push_body, which makes this the newer version of the
  // transaction.
  edited["amount"] = 99.5;
  edited["updatedAt"] = 2000;
  ASSERT_EQ(push(second_->port, phone.access_token, {{"transactions", {edited}}}).result_int(), 200);
  EXPECT_EQ(laptop_socket.receive(), notice);
  const nlohmann::json since = pulled(first_->port, laptop.access_token, on_phone.at("cursor"));
  // Exact equality shows that the cursor narrowed the answer: the one edited transaction comes
  // back, and the goals, untouched since the phone's pull, do not.
  EXPECT_EQ(since.at("transactions"), nlohmann::json::array({edited}));
  EXPECT_EQ(since.at("goals"), nlohmann::json::array());

  // Silence is proved without waiting for a timeout: a notice wrongly sent to this account would
  // be queued ahead of the PONG, and receive() would return it first.
  other_socket.send(R"({"type":"PING"})");
  EXPECT_EQ(other_socket.receive(), R"({"type":"PONG"})");  // another account heard nothing

  const Answer refreshed =
      post_json(second_->port, "/api/auth/refresh", nlohmann::json{{"refreshToken", laptop.refresh_token}}.dump());
  EXPECT_EQ(refreshed.result_int(), 200) << refreshed.body();  // a token issued by one instance works on the other
}

// Six devices each push eight versions of the same twelve records, so 48 versions compete for each
// id. They arrive in no fixed order, and the highest stamp must win whichever instance it came
// through.
TEST_F(InstancesTest, ConcurrentPushesThroughBothEndInTheNewestVersionAndCursorsMissNothing) {
  const SignedIn on_first = sign_in(first_->port, "cy@example.com", password, true);
  const SignedIn on_second = sign_in(second_->port, "cy@example.com", password, false);
  constexpr int devices = 6, rounds = 8, records = 12;
  const std::int64_t base = 1'700'000'000'000;

  std::map<std::string, nlohmann::json> followed;  // what a device pulling by cursor on the second has seen
  std::string cursor;
  // The first call has an empty cursor and fetches everything; later ones fetch what changed
  // since. A record seen again replaces its older version, so a change skipped by the cursor would
  // leave a stale or absent entry for the last check to find.
  const auto follow = [&] {
    const nlohmann::json answer = pulled(second_->port, on_second.access_token, cursor);
    for (const auto& record : answer.at("transactions")) followed[record.at("id")] = record;
    cursor = answer.at("cursor");
  };

  // Until it is joined, the follower thread alone touches followed and cursor, which have no lock;
  // the flag is the one thing it shares with the main thread.
  std::atomic<bool> pushing{true};
  std::thread follower([&] {
    while (pushing) follow();
  });
  std::vector<std::thread> pushers;
  for (int device = 0; device < devices; ++device) {
    pushers.emplace_back([&, device] {
      // Devices 0, 2 and 4 push through the first instance, 1, 3 and 5 through the second.
      const bool through_first = device % 2 == 0;
      for (int round = 0; round < rounds; ++round) {
        nlohmann::json body{{"transactions", nlohmann::json::array()}};
        // Stamps unique per device and round, so exactly one version of each record is the newest.
        for (int record = 0; record < records; ++record) {
          // As 7 and 8 share no factor, the remainder takes each value from 0 to 7 once over a
          // device's rounds, and adding the device keeps devices apart. The highest stamp is base
          // + 7 * 6 + 5 = base + 47, from device 5. For record 0 that falls in round 2 (14 + 25 =
          // 39, remainder 7), so the newest version is not simply the last one sent.
          const std::int64_t stamp = base + ((round * 7 + record * 3 + device * 5) % rounds) * devices + device;
          body["transactions"].push_back(
              transaction("tx-" + std::to_string(record), stamp, "dev" + std::to_string(device)));
        }
        const Answer answer = push(through_first ? first_->port : second_->port,
                                   through_first ? on_first.access_token : on_second.access_token, body);
        EXPECT_EQ(answer.result_int(), 200) << answer.body();
      }
    });
  }
  for (auto& pusher : pushers) pusher.join();
  // The flag is cleared only after the last push is answered, and follower.join() must come before
  // the final follow(), which uses the same cursor and map. That extra call picks up pushes that
  // landed after the follower's last pull.
  pushing = false;
  follower.join();
  follow();

  const nlohmann::json final_state = pulled(first_->port, on_first.access_token);
  ASSERT_EQ(final_state.at("transactions").size(), static_cast<std::size_t>(records));
  for (const auto& record : final_state.at("transactions")) {
    const std::string id = record.at("id");
    // Skips the three characters of "tx-", so "tx-11" gives 11.
    const int index = std::stoi(id.substr(3));
    std::int64_t newest = 0;
    for (int device = 0; device < devices; ++device) {
      for (int round = 0; round < rounds; ++round) {
        // Must stay the same formula as in the pushers, with index in place of record.
        newest = std::max(newest, base + ((round * 7 + index * 3 + device * 5) % rounds) * devices + device);
      }
    }
    EXPECT_EQ(record.at("updatedAt"), newest) << id;
    // Compares the whole record as followed on the second instance with the state pulled from the
    // first; at() throws if the follower never saw the id.
    EXPECT_EQ(followed.at(id), record) << id;
  }
}

// The suite's cluster is asked for only to learn whether PostgreSQL is available; pausing it would
// disturb other tests, hence the private one.
TEST(InstancesRestartTest, ADatabaseRestartAnswers503ThenRecoversWithoutLosingANotice) {
  if (!suite_cluster()) GTEST_SKIP() << "No PostgreSQL cluster (ZEMBRA_TEST_POSTGRES)";
  PrivateCluster cluster;
  TestDatabase database(cluster.socket_folder());
  Instance first(database.url());
  Instance second(database.url());
  const SignedIn laptop = sign_in(first.port, "di@example.com", password, true);
  const SignedIn phone = sign_in(second.port, "di@example.com", password, false);
  LiveSocket phone_socket(second.port, phone.access_token);

  cluster.pause();
  const Answer refused = push(first.port, laptop.access_token, full_push_body(1000));
  EXPECT_EQ(refused.result_int(), 503);
  EXPECT_EQ(json_of(refused).at("error"), "The database is unavailable; try again shortly");
  EXPECT_EQ(refused["Retry-After"], "1");
  // The other instance is tried as well, and with a read, so the 503 is not peculiar to pushes.
  EXPECT_EQ(get(second.port, "/api/sync/pull", phone.access_token).result_int(), 503);
  EXPECT_EQ(get(first.port, "/").result_int(), 200);  // the service itself stays up

  cluster.resume();
  // Notices sent while the database was away are lost: every socket is told to pull.
  EXPECT_EQ(phone_socket.receive(), notice);
  const nlohmann::json body = full_push_body(2000);
  // Pushed only after the recovery notice has been received: both notices have the same text, so
  // in another order the next receive() could not tell which one it got.
  const Answer kept = push(first.port, laptop.access_token, body);
  EXPECT_EQ(kept.result_int(), 200) << kept.body();
  EXPECT_EQ(phone_socket.receive(), notice);
  EXPECT_EQ(pulled(second.port, phone.access_token).at("goals"), body.at("goals"));
}

}  // namespace
}  // namespace zembra::service::testing
