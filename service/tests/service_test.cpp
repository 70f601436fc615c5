// The service over real loopback sockets, on each store: a real SQLite file and a real
// PostgreSQL database.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <thread>

#include "support/postgres.hpp"
#include "support/sync_fixtures.hpp"
#include "support/test_client.hpp"
#include "zembra/service/service.hpp"

namespace zembra::service::testing {
namespace {

// Shared by registering and by signing in again, so a second sign_in with this constant finds the
// account that the first one made. Refusals are provoked by typing something else.
constexpr const char* password = "correct horse battery";

enum class StoreKind { sqlite, postgresql };

// Each TEST_P gets its own store and its own running service. The limits below are plain members
// that options() reads while start() builds a Service, so changing one has no effect on the
// service already running: a test sets the member, calls restart(), and only then connects.
class ServiceTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  // GTEST_SKIP returns from SetUp, and gtest then leaves the test body out, so no test meets the
  // null service_ and zero port_ of a skipped run. The SQLite runs need no cluster and go straight
  // to start().
  void SetUp() override {
    if (GetParam() == StoreKind::postgresql) {
      const auto cluster = suite_cluster();
      if (!cluster) GTEST_SKIP() << "No PostgreSQL cluster (ZEMBRA_TEST_POSTGRES)";
      database_.emplace(*cluster);
    }
    start();
  }

  // Built afresh at each start, so it picks up whatever the test has put into the members by then.
  // The database location comes from dir_ or database_, which outlive a restart.
  Options options() const {
    Options options;
    // One option serves both stores: a connection URL wrapped in a path selects PostgreSQL, a
    // plain file name selects SQLite. The explicit path keeps both branches of the conditional the
    // same type.
    options.database = database_ ? std::filesystem::path(database_->url()) : dir_.path() / "service.db";
    options.allowed_origins = {"zembra://app"};
    options.access_token_lifetime = lifetime_;
    options.body_limit = body_limit_;
    options.body_memory_limit = body_memory_limit_;
    options.max_connections_per_address = max_connections_;
    options.max_idle_connections_per_address = max_idle_;
    options.live_channel_opens_burst = live_channel_opens_burst_;
    options.live_channel_opens_per_second = live_channel_opens_per_second_;
    return options;
  }

  // The port is whatever the service reports once it has started, so it may differ after each
  // start. Requests have to read port_ anew instead of keeping an earlier value.
  void start() {
    service_ = std::make_unique<Service>(options());
    port_ = service_->start();
  }

  // The old service is destroyed first on purpose. start() alone would construct the new Service
  // before the assignment dropped the old one, and for a moment both would have the same database
  // open.
  void restart() {
    service_.reset();
    start();
  }

  // Uses EXPECT because ASSERT needs a function returning void. After an unexpected status the
  // body is therefore still parsed and returned, and the calling test goes on with it.
  nlohmann::json pull(const std::string& token) {
    const Answer answer = get(port_, "/api/sync/pull", token);
    EXPECT_EQ(answer.result_int(), 200) << answer.body();
    return json_of(answer);
  }

  // A failed ASSERT here leaves only push(), not the test that called it, so later checks still
  // run and may fail as a consequence.
  void push(const std::string& token, const nlohmann::json& body) {
    const Answer answer = post_json(port_, "/api/sync/push", body.dump(), token);
    ASSERT_EQ(answer.result_int(), 200) << answer.body();
  }

  // Members are destroyed in reverse order, so service_, declared further down, goes before the
  // directory and the database it works on. Keep it below these two.
  TempDir dir_;
  std::optional<TestDatabase> database_;  // with the PostgreSQL store
  std::chrono::seconds lifetime_{3600};
  // The limit for one body. body_memory_limit_ caps the bodies being received at the same time,
  // together, so at these values two of the largest fit side by side.
  std::size_t body_limit_ = 64 * 1024 * 1024;
  std::size_t body_memory_limit_ = 128 * 1024 * 1024;
  std::size_t max_connections_ = 256;
  std::size_t max_idle_ = 64;
  std::size_t live_channel_opens_burst_ = 60;
  double live_channel_opens_per_second_ = 1;
  std::unique_ptr<Service> service_;
  unsigned short port_ = 0;
};

// Walks one sign-in from the app's first poll to the delivered tokens. The app keeps the verifier
// and sends it with each poll, while the browser is given only the challenge made from it; the
// session id ties the two sides together.
TEST_P(ServiceTest, SignInAnswersSuccessOnceThenFailed) {
  const std::string id = new_sign_in_id();
  const Verifier secret = new_verifier();
  const auto poll = [&] {
    return json_of(
        request(port_, http::verb::get, "/api/auth/session/" + id, {}, {{"X-Zembra-Verifier", secret.verifier}}));
  };
  EXPECT_EQ(poll(), (nlohmann::json{{"status", "pending"}}));  // the app polls before the browser opens the page
  const Answer page = get(port_, login_target(id, secret.challenge));
  ASSERT_EQ(page.result_int(), 200);
  for (const char* name :
       {"name=\"email\"", "name=\"password\"", "name=\"name\"", "name=\"sessionId\"", "name=\"challenge\"",
        "name=\"formToken\"", "value=\"signin\"", "value=\"register\"", "value=\"cancel\""}) {
    EXPECT_NE(page.body().find(name), std::string::npos) << name;
  }
  // The page may repeat the challenge, but the verifier has to stay with the app, since whoever
  // polls with it collects the tokens.
  EXPECT_EQ(page.body().find(secret.verifier), std::string::npos);
  const std::string set_cookie(page[http::field::set_cookie]);
  for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Path=/api/auth/google/login"}) {
    EXPECT_NE(set_cookie.find(attribute), std::string::npos) << set_cookie;
  }

  // The cookie and the hidden form token come from the same page and travel back together with the
  // form, as a real browser would send them.
  SignInBrowser browser{cookie_of(page), hidden_field(page.body(), "formToken")};
  // The address is typed in mixed case; the page and the account below must both show it in lower
  // case.
  const Answer posted = post_sign_in_form(port_, browser,
                                          {{"sessionId", id},
                                           {"email", "Ann@Example.com"},
                                           {"password", password},
                                           {"name", "Ann"},
                                           {"action", "register"}});
  ASSERT_EQ(posted.result_int(), 200) << posted.body();
  EXPECT_NE(posted.body().find("You are signed in as ann@example.com"), std::string::npos);

  const nlohmann::json success = poll();
  ASSERT_EQ(success.at("status"), "success") << success.dump();
  EXPECT_EQ(success.at("user").at("email"), "ann@example.com");
  EXPECT_EQ(success.at("user").at("name"), "Ann");
  EXPECT_TRUE(std::regex_match(success.at("user").at("id").get<std::string>(), std::regex("[0-9a-f]{16}")));
  EXPECT_EQ(success.at("accessToken").get<std::string>().size(), 43u);
  EXPECT_NE(success.at("accessToken"), success.at("refreshToken"));
  // A new account pulls an empty array, not a missing key, and the access token just issued is
  // accepted.
  EXPECT_EQ(pull(success.at("accessToken")).at("transactions"), nlohmann::json::array());

  // The first successful poll used the sign-in up: the same id and verifier now get a failure
  // without tokens.
  const nlohmann::json again = poll();
  EXPECT_EQ(again.at("status"), "failed");
  EXPECT_FALSE(again.contains("accessToken"));
}

TEST_P(ServiceTest, SignInFindsTheRegisteredAccountAndRefusesWrongPasswords) {
  // Registers in lower case and signs in with capitals, so the account must be found whatever the
  // case of the address. The user is the same, yet the second sign-in gets an access token of its
  // own.
  const SignedIn created = sign_in(port_, "bo@example.com", password, true);
  const SignedIn again = sign_in(port_, "BO@example.com", password, false);
  EXPECT_EQ(again.user, created.user);
  EXPECT_NE(again.access_token, created.access_token);

  // One session id is used for all the posts below, so their order matters. The wrong password
  // (401) and the taken address (409) leave the sign-in pending and open to another try;
  // cancelling ends it, after which even the right password gets 410.
  const std::string id = new_sign_in_id();
  SignInBrowser browser = open_sign_in_page(port_, id, new_verifier().challenge);
  const auto post = [&](const std::string& action, const std::string& secret) {
    return post_sign_in_form(
        port_, browser, {{"sessionId", id}, {"email", "bo@example.com"}, {"password", secret}, {"action", action}});
  };
  EXPECT_EQ(post("signin", "wrong password").result_int(), 401);
  EXPECT_EQ(post("register", password).result_int(), 409);  // the e-mail is taken
  EXPECT_EQ(json_of(get(port_, "/api/auth/session/" + id)).at("status"), "pending");
  EXPECT_EQ(post("cancel", "").result_int(), 200);
  const nlohmann::json cancelled = json_of(get(port_, "/api/auth/session/" + id));
  EXPECT_EQ(cancelled.at("status"), "failed");
  EXPECT_FALSE(cancelled.at("error").get<std::string>().empty());
  EXPECT_EQ(post("signin", password).result_int(), 410);  // a cancelled sign-in cannot be reused
}

TEST_P(ServiceTest, RefreshGivesAWorkingAccessTokenAndRefusesUnknownOnes) {
  const SignedIn account = sign_in(port_, "cy@example.com", password, true);
  const Answer refreshed =
      post_json(port_, "/api/auth/refresh", nlohmann::json{{"refreshToken", account.refresh_token}}.dump());
  ASSERT_EQ(refreshed.result_int(), 200);
  const nlohmann::json body = json_of(refreshed);
  EXPECT_EQ(body.at("user"), account.user);
  EXPECT_EQ(get(port_, "/api/sync/pull", body.at("accessToken")).result_int(), 200);

  // A valid access token is refused here just like an invented one: the two kinds of token are not
  // interchangeable.
  for (const std::string& token : {std::string("not-a-token"), account.access_token}) {
    const Answer refused = post_json(port_, "/api/auth/refresh", nlohmann::json{{"refreshToken", token}}.dump());
    EXPECT_EQ(refused.result_int(), 401) << token;
  }
}

TEST_P(ServiceTest, ExpiredAccessTokensAreRefusedUntilRefreshed) {
  // The lifetime has to be in place before the sign-in, because it is read when the service is
  // built. The sleep of 1.5 seconds then outlasts the one-second token by half a second.
  lifetime_ = std::chrono::seconds(1);
  restart();
  const SignedIn account = sign_in(port_, "di@example.com", password, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const Answer expired = get(port_, "/api/sync/pull", account.access_token);
  EXPECT_EQ(expired.result_int(), 401);
  EXPECT_EQ(json_of(expired).at("error"), "Access token expired");
  // The live channel takes the token from its query string, so expiry is checked on this way in as
  // well.
  EXPECT_EQ(refused_upgrade_status(port_, "/api/sync/ws?token=" + account.access_token), 401u);

  // The refresh token outlives the access token. The new access token is used at once because this
  // service still runs with the one-second lifetime.
  const nlohmann::json refreshed =
      json_of(post_json(port_, "/api/auth/refresh", nlohmann::json{{"refreshToken", account.refresh_token}}.dump()));
  EXPECT_EQ(get(port_, "/api/sync/pull", refreshed.at("accessToken")).result_int(), 200);
}

TEST_P(ServiceTest, FullPushRoundTripsEveryPulledKindAndNeverPullsActivityLogs) {
  const SignedIn account = sign_in(port_, "ed@example.com", password, true);
  const nlohmann::json body = full_push_body(1000);
  push(account.access_token, body);

  // Records are compared whole, so a field that the service dropped, added or changed would fail
  // the test, not only a missing record.
  const nlohmann::json pulled = pull(account.access_token);
  for (const char* kind : {"profiles", "transactions", "categories", "goals", "plannedExpenses"}) {
    EXPECT_EQ(pulled.at(kind), body.at(kind)) << kind;
  }
  EXPECT_FALSE(pulled.contains("activityLogs"));
  EXPECT_TRUE(pulled.at("serverTimestamp").is_number_integer());
}

TEST_P(ServiceTest, StatementImportRecordsRoundTripAndPullOnlyWhatChangedAfterACursor) {
  const SignedIn account = sign_in(port_, "si@example.com", password, true);
  nlohmann::json imported = full_push_body(1000).at("transactions")[0];
  // The fixture transaction gets an import id on top of its usual fields, and the comparison after
  // the pull shows that it is kept.
  imported["importId"] = "bank:bank a:FIT-1";
  const nlohmann::json rule = statement_rule_record("rule-1", 1000);
  const nlohmann::json mapping = column_mapping_record("map-1", 1000);
  const nlohmann::json deleted = {
      {"id", "line:0123456789abcdef"}, {"profileId", "default"}, {"updatedAt", 1000}, {"deviceId", "device-a"}};
  push(account.access_token, {{"transactions", {imported}},
                              {"statementRules", {rule}},
                              {"columnMappings", {mapping}},
                              {"deletedImports", {deleted}}});

  const nlohmann::json pulled = pull(account.access_token);
  EXPECT_EQ(pulled.at("transactions"), nlohmann::json::array({imported}));
  EXPECT_EQ(pulled.at("statementRules"), nlohmann::json::array({rule}));
  EXPECT_EQ(pulled.at("columnMappings"), nlohmann::json::array({mapping}));
  EXPECT_EQ(pulled.at("deletedImports"), nlohmann::json::array({deleted}));

  // A rule deleted on one device reaches the other as a tombstone, and nothing else comes with it.
  const nlohmann::json tombstone = {
      {"id", "rule-1"}, {"profileId", "default"}, {"isDeleted", true}, {"updatedAt", 2000}, {"deviceId", "device-b"}};
  // The tombstone is stamped 2000 against the rule's 1000, so it replaces the rule. The pull that
  // follows passes on the cursor of the earlier pull, taken before this push.
  push(account.access_token, {{"statementRules", {tombstone}}});
  const Answer since =
      get(port_, "/api/sync/pull?since=" + pulled.at("cursor").get<std::string>(), account.access_token);
  const nlohmann::json changes = json_of(since);
  EXPECT_EQ(changes.at("statementRules"), nlohmann::json::array({tombstone}));
  // Kinds without changes still appear, as empty arrays.
  for (const char* kind : {"transactions", "columnMappings", "deletedImports"})
    EXPECT_EQ(changes.at(kind), nlohmann::json::array()) << kind;
}

TEST_P(ServiceTest, AccountsNeverSeeEachOthersRecords) {
  const SignedIn first = sign_in(port_, "fa@example.com", password, true);
  const SignedIn second = sign_in(port_, "fb@example.com", password, true);
  push(first.access_token, full_push_body(1000));
  // The second token is valid, so the call succeeds and the list is empty, instead of the call
  // being refused.
  EXPECT_EQ(pull(second.access_token).at("transactions"), nlohmann::json::array());
}

// Follows one record through four pushes: stored at 1000, deleted at 2000, pushed again at 1000,
// which loses to the tombstone, and pushed at 3000, which beats it and brings the record back.
TEST_P(ServiceTest, ATombstoneWinsOverStalePushesAndLosesToALaterVersion) {
  const SignedIn account = sign_in(port_, "gi@example.com", password, true);
  push(account.access_token, full_push_body(1000));
  const nlohmann::json tombstone = {
      {"id", "tx-1700000000000-aaaaa"}, {"profileId", "default"}, {"isDeleted", true}, {"updatedAt", 2000}};
  push(account.access_token, {{"transactions", {tombstone}}});
  push(account.access_token, full_push_body(1000));  // a device that has not pulled yet

  nlohmann::json transactions = pull(account.access_token).at("transactions");
  // Both transactions are still listed, since a deleted record stays as its tombstone. The checks
  // by index rely on the deleted one coming first.
  ASSERT_EQ(transactions.size(), 2u);
  EXPECT_EQ(transactions[0], tombstone);
  EXPECT_FALSE(transactions[1].contains("isDeleted"));

  push(account.access_token, full_push_body(3000));  // stamped after the deletion
  transactions = pull(account.access_token).at("transactions");
  EXPECT_FALSE(transactions[0].contains("isDeleted"));
  EXPECT_EQ(transactions[0].at("updatedAt"), 3000);
}

// Two devices push to one account at once: random edits and deletions of shared records,
// each stamped by its device. Afterwards the account holds, for every record, the greatest
// version any device pushed, whatever order the pushes ran in.
TEST_P(ServiceTest, TwoDevicesPushingAtOnceLoseNothingAndResurrectNothing) {
  const SignedIn account = sign_in(port_, "tw@example.com", password, true);
  // Two devices with 80 pushes of 3 edits each make 480 versions for at most ten records, so the
  // devices contest the same records again and again.
  constexpr int records = 10;
  constexpr int pushes_per_device = 80;
  // 46656 is 36 to the third power, which base 36 writes as 1000, so the indexes 0 to 9 give
  // distinct suffixes of equal length.
  const auto record_id = [](int index) {
    return "tx-1700000000000-" + base36(static_cast<std::uint64_t>(46656 + index));
  };

  struct Version {
    std::int64_t updated_at;
    std::string device;
    nlohmann::json body;
  };
  // Sized before the threads start, with one inner list for each device. Each thread appends only
  // to its own list and the lists are read after both joins, so no lock is needed.
  std::vector<std::vector<Version>> pushed(2);
  const auto device = [&](int number) {
    // Fixed seeds make each device push the same data on every run; only the interleaving of the
    // two threads varies.
    std::mt19937 random(1234 + number);
    const std::string name = number == 0 ? "phone" : "laptop";
    // Push i stamps its records between 1,000,000 + 10i and 14 above that. Push 0 can reach
    // 1,000,014 while push 1 can start at 1,000,010, so a later push may carry an older version of
    // a record, even from the same device.
    for (int i = 0; i < pushes_per_device; ++i) {
      nlohmann::json list = nlohmann::json::array();
      for (int n = 0; n < 3; ++n) {
        const std::string id = record_id(static_cast<int>(random() % records));
        // Both devices stamp from overlapping clocks, so ties and reorderings happen.
        const std::int64_t stamp = 1'000'000 + i * 10 + static_cast<std::int64_t>(random() % 15);
        // About a quarter of the edits are deletions, so tombstones and live versions compete for
        // the same ids.
        nlohmann::json body = random() % 4 == 0
                                  ? nlohmann::json{{"id", id}, {"isDeleted", true}}
                                  : nlohmann::json{{"id", id}, {"amount", random() % 1000}, {"type", "expense"}};
        body["updatedAt"] = stamp;
        body["deviceId"] = name;
        list.push_back(body);
        pushed[number].push_back({stamp, name, body});
      }
      const Answer answer =
          post_json(port_, "/api/sync/push", nlohmann::json{{"transactions", list}}.dump(), account.access_token);
      EXPECT_EQ(answer.result_int(), 200) << answer.body();
    }
  };
  std::thread phone(device, 0), laptop(device, 1);
  phone.join();
  laptop.join();

  // Works out the winner for each record independently of the service: the greater stamp wins, and
  // on equal stamps the greater device name. If both devices stamp a record 1,000,012, "phone"
  // beats "laptop". The strict comparison keeps the version pushed first when stamp and device are
  // both equal.
  std::map<std::string, Version> expected;
  for (const auto& versions : pushed) {
    for (const Version& version : versions) {
      const std::string id = version.body.at("id");
      const auto found = expected.find(id);
      if (found == expected.end() ||
          std::tie(version.updated_at, version.device) > std::tie(found->second.updated_at, found->second.device)) {
        expected.insert_or_assign(id, version);
      }
    }
  }
  const nlohmann::json pulled = pull(account.access_token);
  std::map<std::string, nlohmann::json> held;
  for (const auto& record : pulled.at("transactions")) held.emplace(record.at("id"), record);
  // Checked before the loop, because held.at() throws for an id that is missing.
  ASSERT_EQ(held.size(), expected.size());
  for (const auto& [id, version] : expected) EXPECT_EQ(held.at(id), version.body) << id;
}

TEST_P(ServiceTest, WipeTurnsEveryRecordIntoATombstoneAndKeepsTheProfile) {
  const SignedIn account = sign_in(port_, "ho@example.com", password, true);
  const nlohmann::json body = full_push_body(1000);
  push(account.access_token, body);
  // The wipe is itself a push. Its stamp has to be later than those of all the records, or the
  // stored versions would win over the tombstones.
  push(account.access_token, wipe_body(body, 1'700'000'005'000));  // after every record's last change

  const nlohmann::json pulled = pull(account.access_token);
  for (const char* kind : {"transactions", "categories", "goals", "plannedExpenses"}) {
    // The counts must match what was pushed: a wipe marks records as deleted and does not remove
    // them from the pull, so other devices learn of it.
    ASSERT_EQ(pulled.at(kind).size(), body.at(kind).size()) << kind;
    for (const auto& record : pulled.at(kind)) EXPECT_EQ(record.at("isDeleted"), true) << record;
  }
  EXPECT_EQ(pulled.at("profiles"), body.at("profiles"));
}

TEST_P(ServiceTest, ProtectedCallsRefuseMissingAndUnknownTokens) {
  for (const std::string& token : {std::string(), std::string("unknown-token")}) {
    EXPECT_EQ(get(port_, "/api/sync/pull", token).result_int(), 401) << token;
    EXPECT_EQ(post_json(port_, "/api/sync/push", "{}", token).result_int(), 401) << token;
    // An upgrade carries its token in the query string and not in a header, so its refusal is
    // checked separately.
    EXPECT_EQ(refused_upgrade_status(port_, "/api/sync/ws?token=" + token), 401u) << token;
  }
}

TEST_P(ServiceTest, LiveChannelUpgradesFollowTheOriginRule) {
  const SignedIn account = sign_in(port_, "or@example.com", password, true);
  const std::string target = "/api/sync/ws?token=" + account.access_token;
  // The token is valid in all three attempts, so only the Origin header decides. A result of 101
  // means that the upgrade was not refused, and a client that sends no Origin is let in.
  EXPECT_EQ(refused_upgrade_status(port_, target, {{"Origin", "https://evil.example"}}), 403u);
  EXPECT_EQ(refused_upgrade_status(port_, target, {{"Origin", "zembra://app"}}), 101u);
  EXPECT_EQ(refused_upgrade_status(port_, target), 101u);  // not a browser
}

TEST_P(ServiceTest, AFloodOfMessagesClosesTheSocketWithPolicyViolation) {
  const SignedIn account = sign_in(port_, "fl@example.com", password, true);
  LiveSocket flooder(port_, account.access_token);
  // All the pings are sent before any answer is read, so they arrive much faster than a
  // well-behaved client would send them.
  for (int i = 0; i < 200; ++i) flooder.send(R"({"type":"PING"})");
  int pongs = 0;
  // Answers given before the close are read first, then receive() throws. The bound of 200 ends
  // the loop if the service never closes the socket, and EXPECT_THROW then reports the failure
  // instead of the test hanging.
  EXPECT_THROW(
      while (pongs < 200) {
        EXPECT_EQ(flooder.receive(), R"({"type":"PONG"})");
        ++pongs;
      },
      boost::system::system_error);
  EXPECT_LT(pongs, 200);
  EXPECT_EQ(flooder.close_code(), 1008u);

  LiveSocket calm(port_, account.access_token);  // others of the account are not affected
  calm.send("PING");
  EXPECT_EQ(calm.receive(), R"({"type":"PONG"})");
}

TEST_P(ServiceTest, HostileUpgradeTargetsAreRefusedAndTheServiceStaysUp) {
  // The first and last targets hold a percent sign without two hex digits after it, in the path
  // and in the token. In the middle one %73 is an escaped "s", so the path spells /api/sync/ws
  // only after decoding. Any 4xx status will do.
  for (const std::string target : {"/api/sync/ws%zz?token=x", "/api/sync/w%73?token=x", "/api/sync/ws?token=%zz"}) {
    const unsigned status = refused_upgrade_status(port_, target);
    EXPECT_GE(status, 400u) << target;
    EXPECT_LT(status, 500u) << target;
  }
  // An ordinary request afterwards shows that the service is still running.
  EXPECT_EQ(get(port_, "/").result_int(), 200);
}

TEST_P(ServiceTest, PreflightAndAnswersNameOnlyAllowedOrigins) {
  const Answer allowed = request(port_, http::verb::options, "/api/sync/push", {},
                                 {{"Origin", "zembra://app"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(allowed.result_int(), 204);
  EXPECT_EQ(allowed["Access-Control-Allow-Origin"], "zembra://app");
  EXPECT_NE(allowed["Access-Control-Allow-Headers"].find("Authorization"), std::string::npos);
  EXPECT_NE(allowed["Access-Control-Allow-Headers"].find("X-Zembra-Verifier"), std::string::npos);
  // The answer depends on the Origin header, and Vary tells caches not to reuse it for another
  // origin.
  EXPECT_EQ(allowed["Vary"], "Origin");

  const Answer foreign = request(port_, http::verb::options, "/api/sync/push", {},
                                 {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(foreign.result_int(), 403);
  // Reading a header that is absent gives an empty string, so this checks that no origin is named
  // at all.
  EXPECT_EQ(foreign["Access-Control-Allow-Origin"], "");

  const Answer check = request(port_, http::verb::get, "/api/updates/check?platform=desktop&version=0.12.0", {},
                               {{"Origin", "zembra://app"}});
  EXPECT_EQ(check.result_int(), 200);
  EXPECT_EQ(check["Access-Control-Allow-Origin"], "zembra://app");
  // A foreign origin is refused outright on a plain GET too, not merely answered without the
  // allowing header.
  EXPECT_EQ(request(port_, http::verb::get, "/api/updates/check?platform=desktop&version=0.12.0", {},
                    {{"Origin", "https://evil.example"}})
                .result_int(),
            403);
}

TEST_P(ServiceTest, NoticesReachOnlyTheAccountsSocketsAndOnlyOnARealChange) {
  const SignedIn first = sign_in(port_, "ia@example.com", password, true);
  const SignedIn second = sign_in(port_, "ib@example.com", password, true);
  // Two sockets of one account show that each of them gets the notice; the third belongs to
  // another account and must hear nothing.
  LiveSocket first_a(port_, first.access_token);
  LiveSocket first_b(port_, first.access_token);
  LiveSocket other(port_, second.access_token);

  push(first.access_token, full_push_body(1000));
  EXPECT_EQ(first_a.receive(), R"({"type":"SYNC_UPDATE"})");
  EXPECT_EQ(first_b.receive(), R"({"type":"SYNC_UPDATE"})");
  // A notice would have been queued before the answer to a ping sent after the push.
  other.send(R"({"type":"PING"})");
  EXPECT_EQ(other.receive(), R"({"type":"PONG"})");

  // The stamps are newer than the stored 1000, so the versions are not stale, yet the content is
  // the same and no notice is due. Had one been sent, it would reach first_a ahead of the PONG.
  push(first.access_token, full_push_body(9000));  // only `updatedAt` differs
  first_a.send(R"({"type":"PING"})");
  EXPECT_EQ(first_a.receive(), R"({"type":"PONG"})");

  // Stamped 9500, above the 9000 now stored, so that the changed amount is accepted and is what
  // causes the notice.
  nlohmann::json edited = full_push_body(9500);
  edited["transactions"][0]["amount"] = 999.5;
  push(first.access_token, edited);
  EXPECT_EQ(first_a.receive(), R"({"type":"SYNC_UPDATE"})");
}

TEST_P(ServiceTest, AccountsTokensAndRecordsSurviveARestart) {
  const SignedIn account = sign_in(port_, "jo@example.com", password, true);
  const nlohmann::json body = full_push_body(1000);
  push(account.access_token, body);
  // The new service opens the same database, and nothing of the old one's memory is left. The
  // access token issued before must still work, and signing in must find the same user.
  restart();
  EXPECT_EQ(pull(account.access_token).at("goals"), body.at("goals"));
  EXPECT_EQ(sign_in(port_, "jo@example.com", password, false).user, account.user);
}

// Gives only the head of a push with the declared body length, so a test can decide when the body
// follows, or whether it does. An empty token leaves the Authorization header out.
std::string push_head(const std::string& token, std::size_t length) {
  std::string head = "POST /api/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  if (!token.empty()) head += "Authorization: Bearer " + token + "\r\n";
  return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

TEST_P(ServiceTest, PushesWithoutAValidTokenAreRefusedBeforeTheirBodyIsRead) {
  for (const std::string& token : {std::string(), std::string("unknown-token")}) {
    RawConnection client(port_);
    client.send(push_head(token, 50 * 1024 * 1024));  // and never the 50 MiB
    const Answer answer = client.answer();
    EXPECT_EQ(answer.result_int(), 401) << token;
    // The declared body was never read, so the connection cannot carry another request and has to
    // be closed.
    EXPECT_FALSE(answer.keep_alive());
  }
}

TEST_P(ServiceTest, BodiesBeyondTheMemoryCapWaitForTheirTurnWith503) {
  // Each push declares 800 KiB against a cap of 1024 KiB: one fits, while two would need 1600 KiB.
  body_memory_limit_ = 1024 * 1024;
  restart();
  const SignedIn account = sign_in(port_, "mc@example.com", password, true);
  const std::size_t length = 800 * 1024;
  RawConnection first(port_), second(port_);
  first.send(push_head(account.access_token, length));
  second.send(push_head(account.access_token, length));
  // One body's memory is set aside and it is waited for; the other does not fit beside it.
  const auto first_answer = first.answer_within(std::chrono::seconds(2));
  const auto second_answer = second.answer_within(std::chrono::seconds(2));
  // Exactly one of the two must have been answered while neither body was sent. Which one is not
  // fixed, since they arrive on separate connections, so the refused and the admitted one are
  // picked from the result.
  ASSERT_NE(first_answer.has_value(), second_answer.has_value());
  const Answer& refused = first_answer ? *first_answer : *second_answer;
  EXPECT_EQ(refused.result_int(), 503);
  EXPECT_EQ(refused["Retry-After"], "1");
  RawConnection& admitted = first_answer ? second : first;
  // Spaces after the JSON value are valid, so padding brings the body to exactly the declared
  // length while the push itself stays empty.
  admitted.send("{}" + std::string(length - 2, ' '));
  EXPECT_EQ(admitted.answer().result_int(), 200);
}

TEST_P(ServiceTest, OtherBodiesThanAPushAreSmall) {
  // The body is 102,402 bytes, far below the 64 MiB of body_limit_, so the 413 shows that this
  // path has a smaller limit of its own. Leading spaces keep it valid JSON.
  const Answer answer = post_json(port_, "/api/auth/refresh", std::string(100 * 1024, ' ') + "{}");
  EXPECT_EQ(answer.result_int(), 413);
}

TEST_P(ServiceTest, OneAddressHoldsAtMostItsShareOfConnections) {
  // First the idle limit alone: with room for two, the third connection makes the service close
  // the one that has been idle longest, and the newest stays open.
  max_idle_ = 2;
  restart();
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_, "127.0.0.2"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // so that they go idle in this order
  }
  EXPECT_TRUE(idle[0]->closed_by_service(std::chrono::seconds(5)));  // the longest idle makes room
  EXPECT_FALSE(idle[2]->closed_by_service(std::chrono::milliseconds(200)));

  EXPECT_EQ(get(port_, "/").result_int(), 200);  // other addresses are served

  // Now the limit on all connections of an address, with the idle limit raised out of the way.
  // Here the newcomer is closed and the older ones are kept, the reverse of the idle case.
  max_connections_ = 2;
  max_idle_ = 64;
  restart();
  RawConnection first(port_, "127.0.0.2"), second(port_, "127.0.0.2");
  // Gives the service time to count both connections before the third arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(RawConnection(port_, "127.0.0.2").closed_by_service(std::chrono::seconds(5)));
  EXPECT_FALSE(second.closed_by_service(std::chrono::milliseconds(200)));

  EXPECT_EQ(get(port_, "/").result_int(), 200);  // other addresses are served
}

TEST_P(ServiceTest, OneAddressOpensLiveChannelsOnlyAsFastAsItsRate) {
  // A burst of 3 allows three opens at once. At 0.01 per second the next one comes only after 100
  // seconds, so nothing is regained while the test runs.
  live_channel_opens_burst_ = 3;
  live_channel_opens_per_second_ = 0.01;
  restart();
  const SignedIn account = sign_in(port_, "lr@example.com", password, true);
  const std::string target = "/api/sync/ws?token=" + account.access_token;
  for (int open = 0; open < 3; ++open) EXPECT_EQ(refused_upgrade_status(port_, target), 101u) << open;
  EXPECT_EQ(refused_upgrade_status(port_, target), 429u);
  EXPECT_EQ(refused_upgrade_status(port_, "/api/sync/ws?token=unknown"), 429u);  // refused before the token is read

  RawConnection other(port_, "127.0.0.2");  // other addresses keep their own rate
  // The same target and token are used from a second address, so success shows that the rate
  // belongs to the address and not to the account. The handshake is written out by hand because it
  // goes over a raw connection.
  other.send("GET " + target +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
             "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_EQ(other.answer().result_int(), 101);
}

TEST_P(ServiceTest, BodiesOverTheLimitAreRefusedWith413) {
  body_limit_ = 1024;
  restart();
  const SignedIn account = sign_in(port_, "ka@example.com", password, true);
  // The token is valid, so the refusal comes from the size alone: 4098 bytes against a limit of
  // 1024.
  const Answer answer = post_json(port_, "/api/sync/push", std::string(4096, ' ') + "{}", account.access_token);
  EXPECT_EQ(answer.result_int(), 413);
  EXPECT_EQ(json_of(answer).at("error"), "Body too large");
}

// Runs every test above once per store. The lambda gives the runs readable names, ending in sqlite
// or postgresql instead of an index, which also makes it easy to filter for one store.
INSTANTIATE_TEST_SUITE_P(Stores, ServiceTest, ::testing::Values(StoreKind::sqlite, StoreKind::postgresql),
                         [](const auto& info) { return info.param == StoreKind::sqlite ? "sqlite" : "postgresql"; });

}  // namespace
}  // namespace zembra::service::testing
