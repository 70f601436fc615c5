// Request handling without sockets: a real SQLite file and a clock the tests move.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "auth.hpp"
#include "crypto.hpp"
#include "http_util.hpp"
#include "router.hpp"
#include "sqlite_store.hpp"
#include "support/sync_fixtures.hpp"
#include "support/test_client.hpp"
#include "updates.hpp"

namespace zembra::service::testing {
namespace {

constexpr const char* password = "correct horse battery";

// Calls go straight to handle() with a context built from the members below. Tests steer it by
// changing options_ and now_ before a call, and read changed_accounts_ to see which changes were
// announced.
class RoutingTest : public ::testing::Test {
 protected:
  RoutingTest() {
    crypto::initialise();
    // The one foreign origin that is let in; the preflight test uses it, and the table of bad
    // input tries another.
    options_.allowed_origins = {"zembra://app"};
  }

  // Builds an HTTP/1.1 request, which is what the 11 means. prepare_payload() has to follow the
  // body, because it derives Content-Length from it.
  Response call(http::verb method, const std::string& target, const std::string& body = {},
                const Headers& headers = {}) {
    Request request{method, target, 11};
    request.set(http::field::host, "127.0.0.1:8787");
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    request.prepare_payload();
    return handle(request, context_);
  }

  // Posts as the browser that opened the session's page, when one did.
  Response post_form(std::vector<std::pair<std::string, std::string>> fields) {
    // The session id in the form decides which remembered browser is posting. With no such field,
    // or an id whose page was never opened, the form goes out without cookie and form token.
    const auto id =
        std::find_if(fields.begin(), fields.end(), [](const auto& field) { return field.first == "sessionId"; });
    const auto browser = id == fields.end() ? browsers_.end() : browsers_.find(id->second);
    Headers headers{{"Content-Type", "application/x-www-form-urlencoded"}};
    if (browser != browsers_.end()) {
      fields.emplace_back("formToken", browser->second.form_token);
      headers.emplace_back("Cookie", browser->second.cookie);
    }
    const Response answer = call(http::verb::post, "/api/auth/google/login", form_body(fields), headers);
    // Each answer may carry a new form token, so the next post for this session must use the one
    // from the latest page.
    if (browser != browsers_.end()) browser->second.form_token = hidden_field(answer.body(), "formToken");
    return answer;
  }

  // The login page as a new browser opens it; remembered for the forms posted after.
  Response open_page(const std::string& id, const std::string& challenge, const Headers& headers = {}) {
    const Response page = call(http::verb::get, login_target(id, challenge), {}, headers);
    // Only a page that was really served and set a cookie is remembered. A refused second opening
    // therefore leaves the first browser's cookie and token in place.
    if (page.result_int() == 200 && !cookie_of(page).empty()) {
      browsers_[id] = {cookie_of(page), hidden_field(page.body(), "formToken")};
    }
    return page;
  }

  // Each call a new id, shaped as the app makes them, started at the test clock's now.
  std::string sign_in_id() {
    // The running number is padded to eight base-36 digits and followed by the time, so the first
    // id starts with "d_00000001". The number keeps ids apart when the clock stands still; the
    // time lets the service tell how old an id is.
    std::string random_part = base36(++sign_ins_started_);
    random_part.insert(0, 8 - random_part.size(), '0');
    return "d_" + random_part + base36(now_);
  }

  nlohmann::json poll(const std::string& id, const std::string& verifier) {
    // The verifier travels in a header and not in the address. The answer is parsed whatever its
    // status, so a failed session can be inspected too.
    return nlohmann::json::parse(
        call(http::verb::get, "/api/auth/session/" + id, {}, {{"X-Zembra-Verifier", verifier}}).body());
  }
  nlohmann::json poll(const std::string& id) { return poll(id, secret_.verifier); }

  // A new sign-in whose login page the browser opened.
  std::string opened_sign_in() {
    // Uses EXPECT, because ASSERT needs a function that returns void. On a failure the id is still
    // returned and the test goes on.
    const std::string id = sign_in_id();
    EXPECT_EQ(open_page(id, secret_.challenge).result_int(), 200);
    return id;
  }

  // Runs the whole sign-in as a person would: open the page, post the registration form, then poll
  // as the app. The result is the poll's answer, which holds accessToken and refreshToken.
  nlohmann::json register_account(const std::string& email) {
    const std::string id = opened_sign_in();
    EXPECT_EQ(
        post_form({{"sessionId", id}, {"email", email}, {"password", password}, {"action", "register"}}).result_int(),
        200);
    return poll(id);
  }

  // Opens a new session for every try, so failures can add up only by email address and not by
  // session.
  Response attempt(const std::string& email, const std::string& secret) {
    return post_form({{"sessionId", opened_sign_in()}, {"email", email}, {"password", secret}, {"action", "signin"}});
  }

  Response push(const std::string& token, const std::string& body) {
    return call(http::verb::post, "/api/sync/push", body,
                {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}});
  }

  Response pull(const std::string& token) {
    return call(http::verb::get, "/api/sync/pull", {}, {{"Authorization", "Bearer " + token}});
  }

  // Members are built in this order and destroyed in reverse. The folder must come before the
  // store that keeps its file there, and everything the context refers to must come before
  // context_.
  TempDir dir_;
  SqliteStore store_{dir_.path() / "service.db"};
  Options options_;
  LoginThrottle throttle_;
  RateLimit live_channel_opens_{60, 1};
  // Gets one entry for each announcement, so its size tells how many pushes counted as a change.
  std::vector<std::string> changed_accounts_;
  // Milliseconds since the epoch. It moves only when a test adds to it, which makes expiry and
  // lock times exact and needs no waiting.
  std::int64_t now_ = 1'750'000'000'000;
  int sign_ins_started_ = 0;
  // One verifier serves all of a test's sign-ins, so poll(id) needs only the id. Tests about the
  // wrong verifier pass their own.
  Verifier secret_ = new_verifier();
  std::map<std::string, SignInBrowser> browsers_;
  oidc::Providers identity_providers_{{}};
  Context context_{.store = store_,
                   .options = options_,
                   .login_throttle = throttle_,
                   .live_channel_opens = live_channel_opens_,
                   .account_changed = [this](std::string_view account) { changed_accounts_.emplace_back(account); },
                   .now_ms = [this] { return now_; },
                   .identity_providers = identity_providers_};
};

TEST(RateLimitTest, EachKeySpendsItsBurstThenWaitsForTheRate) {
  // The first number is the burst of 2, the second the rate of 4 a second. take() returns 0 when
  // the turn is granted and otherwise the milliseconds left to wait.
  RateLimit limit(2, 4);  // a turn every 250 ms
  const std::int64_t start = 1'000'000;
  EXPECT_EQ(limit.take("a", start), 0);
  EXPECT_EQ(limit.take("a", start), 0);
  EXPECT_EQ(limit.take("a", start), 250);
  EXPECT_EQ(limit.take("b", start), 0);  // another key has its own bucket
  // The refused call at the start cost nothing: 100 ms later, 150 of the 250 ms remain.
  EXPECT_EQ(limit.take("a", start + 100), 150);
  EXPECT_EQ(limit.take("a", start + 250), 0);
  // In the 9,750 ms since the last turn, 39 turns would have built up. The bucket holds only 2, so
  // the third call in a row has to wait.
  EXPECT_EQ(limit.take("a", start + 10'000), 0);  // refilled, but never past the burst
  EXPECT_EQ(limit.take("a", start + 10'000), 0);
  EXPECT_GT(limit.take("a", start + 10'000), 0);
}

// The first two failures cost nothing, the third locks the address for 2 s, and a further failure
// doubles that to 4 s. A lock refuses the right password as well, or guessing could go on during
// it.
TEST_F(RoutingTest, FailedPasswordsLockTheAddressForGrowingTimes) {
  register_account("lu@example.com");
  EXPECT_EQ(attempt("lu@example.com", "wrong one").result_int(), 401);
  EXPECT_EQ(attempt("lu@example.com", "wrong two").result_int(), 401);
  EXPECT_EQ(attempt("lu@example.com", "wrong three").result_int(), 401);  // locks for 2 s

  // The right password, with the address in other letter case: the lock must hold for every
  // spelling of an account's address.
  const Response locked = attempt("LU@example.com", password);
  EXPECT_EQ(locked.result_int(), 429);
  EXPECT_NE(locked.body().find("Too many failed attempts"), std::string::npos);
  // No such account exists, yet the answer is the 401 of a wrong password, which does not give
  // away who is registered.
  EXPECT_EQ(attempt("other@example.com", password).result_int(), 401);  // other addresses are not slowed

  now_ += 2'000;
  EXPECT_EQ(attempt("lu@example.com", "wrong four").result_int(), 401);  // locks for 4 s
  // After 3 of the 4 seconds the right password still gets 429. That refused try does not lengthen
  // the lock, because one second later the same password is accepted.
  now_ += 3'000;
  EXPECT_EQ(attempt("lu@example.com", password).result_int(), 429);
  now_ += 1'000;
  EXPECT_EQ(attempt("lu@example.com", password).result_int(), 200);
  // Had the success not cleared the count, this would be the fifth failure and would lock again,
  // and the sign-in on the next line would get 429.
  EXPECT_EQ(attempt("lu@example.com", "wrong again").result_int(), 401);  // the count started over
  EXPECT_EQ(attempt("lu@example.com", password).result_int(), 200);
}

TEST_F(RoutingTest, AccessTokensExpireAfterTheirLifetime) {
  // Set before the account registers, so that the token it is given already has the short
  // lifetime.
  options_.access_token_lifetime = std::chrono::seconds(60);
  const nlohmann::json account = register_account("ma@example.com");
  const std::string token = account.at("accessToken");
  // At 59 s the token works and at exactly 60 s it does not: the end of the lifetime is no longer
  // part of it.
  now_ += 59'000;
  EXPECT_EQ(pull(token).result_int(), 200);
  now_ += 1'000;
  const Response expired = pull(token);
  EXPECT_EQ(expired.result_int(), 401);
  EXPECT_EQ(nlohmann::json::parse(expired.body()).at("error"), "Access token expired");

  // The refresh sends no access token, since the one at hand has expired. The refresh token
  // outlives it and is enough to get a new one.
  const Response refreshed =
      call(http::verb::post, "/api/auth/refresh", nlohmann::json{{"refreshToken", account.at("refreshToken")}}.dump());
  ASSERT_EQ(refreshed.result_int(), 200);
  EXPECT_EQ(pull(nlohmann::json::parse(refreshed.body()).at("accessToken")).result_int(), 200);
}

TEST_F(RoutingTest, SignInSessionsExpire) {
  const std::string id = opened_sign_in();
  EXPECT_EQ(poll(id).at("status"), "pending");
  // Exactly the length of the window, and the session has already failed: the last moment is not
  // part of it.
  now_ += auth::sign_in_window_ms;
  EXPECT_EQ(poll(id), (nlohmann::json{{"status", "failed"}, {"error", "Sign-in session expired"}}));
  // The browser's side ends together with the poll. A form posted too late gets 410 and must not
  // create the account.
  EXPECT_EQ(post_form({{"sessionId", id}, {"email", "na@example.com"}, {"password", password}, {"action", "register"}})
                .result_int(),
            410);

  // No page was ever opened for this id. Its last part says that it started one millisecond longer
  // ago than sessions are remembered, so the service can call it expired from the id alone.
  const std::string day_old = "d_k3j9x0qa" + base36(now_ - auth::sign_in_memory_ms - 1);
  EXPECT_EQ(poll(day_old).at("error"), "Sign-in session expired");
}

TEST_F(RoutingTest, OnlyContentChangesCountAndCreationTimesStay) {
  const std::string token = register_account("ob@example.com").at("accessToken");
  ASSERT_EQ(push(token, full_push_body(1000).dump()).result_int(), 200);
  ASSERT_EQ(changed_accounts_.size(), 1u);

  // The second push carries the same content with later times. It must not be announced, or each
  // routine push would wake the account's other devices for nothing. The creation times of the
  // first push stay at 1000.
  const Response unchanged = push(token, full_push_body(2000).dump());  // new push time only
  EXPECT_EQ(nlohmann::json::parse(unchanged.body()).at("changed"), false);
  EXPECT_EQ(changed_accounts_.size(), 1u);
  const nlohmann::json pulled = nlohmann::json::parse(pull(token).body());
  EXPECT_EQ(pulled.at("categories")[0].at("createdAt"), 1000);
  EXPECT_EQ(pulled.at("profiles")[0].at("createdAt"), 1000);

  // Activity logs on their own do not count as a change, even when the push brings new ones.
  nlohmann::json logs_only = {{"activityLogs", full_push_body(3000, {.activity_logs = 3}).at("activityLogs")}};
  EXPECT_EQ(nlohmann::json::parse(push(token, logs_only.dump()).body()).at("changed"), false);

  // A single field inside a profile is enough to make a push count, so the comparison looks at the
  // content and not only at which records are present.
  nlohmann::json new_pin = full_push_body(4000);
  new_pin["profiles"][0]["pinCode"] = "1234";
  EXPECT_EQ(nlohmann::json::parse(push(token, new_pin.dump()).body()).at("changed"), true);
  EXPECT_EQ(changed_accounts_.size(), 2u);
}

// One record pushed twice: the stored version, then the arriving one. `pushed_wins` says which
// the account holds afterwards.
struct VersionCase {
  const char* name;
  // Pushed first, to an account that has no goals yet, so it is stored whatever its stamp.
  nlohmann::json stored;
  nlohmann::json pushed;
  bool pushed_wins;
};

// Without this, GoogleTest would print a failing parameter as raw bytes.
std::ostream& operator<<(std::ostream& out, const VersionCase& input) { return out << input.name; }

// The id is fixed, so all versions in the table compete for the same record. A null device leaves
// the field out altogether, which is not the same input as an empty string.
nlohmann::json goal_version(std::int64_t updated_at, const char* device_id, const char* name) {
  nlohmann::json goal = {{"id", "goal-1700000000000-abcde"},
                         {"profileId", "default"},
                         {"name", name},
                         {"targetAmount", 3000},
                         {"currentAmount", 250},
                         {"updatedAt", updated_at}};
  if (device_id) goal["deviceId"] = device_id;
  return goal;
}

// Shares its id with goal_version(). The time of the deletion goes into updatedAt, so a deletion
// competes with edits under the same rule.
nlohmann::json goal_tombstone(std::int64_t deleted_at, const char* device_id) {
  nlohmann::json goal = {
      {"id", "goal-1700000000000-abcde"}, {"profileId", "default"}, {"isDeleted", true}, {"updatedAt", deleted_at}};
  if (device_id) goal["deviceId"] = device_id;
  return goal;
}

class VersionTest : public RoutingTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, KeepsTheGreaterStampAndDevice) {
  const VersionCase& input = GetParam();
  const std::string token = register_account("ve@example.com").at("accessToken");
  ASSERT_EQ(push(token, nlohmann::json{{"goals", {input.stored}}}.dump()).result_int(), 200);
  const Response answer = push(token, nlohmann::json{{"goals", {input.pushed}}}.dump());
  ASSERT_EQ(answer.result_int(), 200) << answer.body();

  // Compares the whole record: the winner replaces the other version completely, and fields of the
  // two are not mixed.
  const nlohmann::json goals = nlohmann::json::parse(pull(token).body()).at("goals");
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(goals[0], input.pushed_wins ? input.pushed : input.stored);
  // A push that loses still gets 200. The device learns from `changed` being false that nothing
  // was stored.
  EXPECT_EQ(nlohmann::json::parse(answer.body()).at("changed"), input.pushed_wins);
}

// Versions compare by updatedAt first and then by deviceId as text, and only a strictly greater
// pair wins. At the same time 1000, "phone" beats "laptop" because p sorts after l, and "A" beats
// a missing device, which counts as "". With both equal the stored version stays, so sending a
// push again has no effect. Deletions get no special weight: one at 2000 beats an edit at 1000 but
// loses to one at 3000. Every device thus ends with the same version, whatever the order of
// arrival.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionTest,
    ::testing::Values(VersionCase{"later_edit_wins", goal_version(1000, "phone", "Holiday"),
                                  goal_version(2000, "laptop", "Car"), true},
                      VersionCase{"stale_push_cannot_revert", goal_version(2000, "phone", "Car"),
                                  goal_version(1000, "laptop", "Holiday"), false},
                      VersionCase{"same_time_greater_device_wins", goal_version(1000, "laptop", "Holiday"),
                                  goal_version(1000, "phone", "Car"), true},
                      VersionCase{"same_time_smaller_device_loses", goal_version(1000, "phone", "Holiday"),
                                  goal_version(1000, "laptop", "Car"), false},
                      VersionCase{"equal_pair_keeps_what_is_stored", goal_version(1000, "phone", "Holiday"),
                                  goal_version(1000, "phone", "Car"), false},
                      VersionCase{"missing_device_counts_as_empty", goal_version(1000, nullptr, "Holiday"),
                                  goal_version(1000, "A", "Car"), true},
                      VersionCase{"tombstone_wins_over_older_version", goal_version(1000, "phone", "Holiday"),
                                  goal_tombstone(2000, "laptop"), true},
                      VersionCase{"tombstone_loses_to_later_edit", goal_version(3000, "phone", "Car"),
                                  goal_tombstone(2000, "laptop"), false},
                      VersionCase{"stale_version_cannot_resurrect", goal_tombstone(2000, "laptop"),
                                  goal_version(1500, "phone", "Holiday"), false},
                      VersionCase{"version_after_deletion_replaces_it", goal_tombstone(2000, "laptop"),
                                  goal_version(2500, "phone", "Car"), true}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST_F(RoutingTest, StampsTooFarAheadOfTheServiceClockAreReplacedByTheTimeOfReceipt) {
  const std::string token = register_account("cl@example.com").at("accessToken");
  // Clocks differ a little between honest devices, so 5 s ahead must be kept as sent. The other
  // stamp is 5 hours, or 18,000,000 ms, ahead and must be replaced.
  const std::int64_t within_lead = now_ + 5'000;
  const std::int64_t hours_ahead = now_ + 5 * 3'600'000;
  // Borrows the goal's fields for a transaction. Only its id and stamp matter here.
  nlohmann::json honest_transaction = goal_version(within_lead, "slightly-fast", "Within the lead");
  honest_transaction["id"] = "tx-1";
  const Response answer = push(token, nlohmann::json{{"goals", {goal_version(hours_ahead, "fast", "Fast clock")}},
                                                     {"transactions", {honest_transaction}}}
                                          .dump());
  ASSERT_EQ(answer.result_int(), 200);
  // The answer names each replaced stamp with the sent and the stored value, so the device can
  // correct its own copy. The transaction within the lead is not listed.
  EXPECT_EQ(nlohmann::json::parse(answer.body()).at("restamped"),
            nlohmann::json::parse(R"([{"list":"goals","id":"goal-1700000000000-abcde","sentUpdatedAt":)" +
                                  std::to_string(hours_ahead) + R"(,"updatedAt":)" + std::to_string(now_) + "}]"));
  const nlohmann::json pulled = nlohmann::json::parse(pull(token).body());
  EXPECT_EQ(pulled.at("goals")[0].at("updatedAt"), now_);
  EXPECT_EQ(pulled.at("transactions")[0].at("updatedAt"), within_lead);

  // Had the sent stamp been stored, this edit would lose for the next five hours. Against the time
  // of receipt, being 1 ms later is enough.
  now_ += 1;  // an edit made right after the fast device's arrived wins
  ASSERT_EQ(push(token, nlohmann::json{{"goals", {goal_version(now_, "honest", "Honest")}}}.dump()).result_int(), 200);
  EXPECT_EQ(nlohmann::json::parse(pull(token).body()).at("goals")[0].at("name"), "Honest");

  // The fast device sends its version again (its answer was lost): stamped anew, it is the newest again.
  now_ += 1;
  // The same hopeless stamp is replaced by the present time again, which is 1 ms after the honest
  // edit, so this version wins by the usual rule.
  const Response again =
      push(token, nlohmann::json{{"goals", {goal_version(hours_ahead, "fast", "Fast clock")}}}.dump());
  EXPECT_EQ(nlohmann::json::parse(again.body()).at("restamped")[0].at("updatedAt"), now_);
  EXPECT_EQ(nlohmann::json::parse(pull(token).body()).at("goals")[0].at("name"), "Fast clock");
}

TEST_F(RoutingTest, CreationTimeStaysThroughADeletionAndALaterVersion) {
  const std::string token = register_account("ct@example.com").at("accessToken");
  // The three versions have the stamps 1000, 2000 and 3000, so each one replaces the last. Only
  // the first and the third name a creation time, 500 and 2900.
  nlohmann::json first = goal_version(1000, "phone", "Holiday");
  first["createdAt"] = 500;
  nlohmann::json revived = goal_version(3000, "phone", "Car");
  revived["createdAt"] = 2900;
  for (const nlohmann::json& version : {first, goal_tombstone(2000, "phone"), revived}) {
    ASSERT_EQ(push(token, nlohmann::json{{"goals", {version}}}.dump()).result_int(), 200);
  }
  // The deletion in between carries no creation time, so the service has to remember the 500
  // through it. Otherwise the revived goal would take its own 2900.
  EXPECT_EQ(nlohmann::json::parse(pull(token).body()).at("goals")[0].at("createdAt"), 500);
}

TEST_F(RoutingTest, PushesOverTheRecordCapAreRefusedWith413AndStoreNothing) {
  // The cap counts the records of all lists together, not list by list.
  options_.max_records_per_push = 5;
  const std::string token = register_account("rc@example.com").at("accessToken");
  // 1 profile, 2 transactions, 1 category and 1 goal make exactly 5, which is still allowed.
  const nlohmann::json five =
      full_push_body(1000, {.transactions = 2, .categories = 1, .goals = 1, .planned_expenses = 0, .activity_logs = 0});
  ASSERT_EQ(push(token, five.dump()).result_int(), 200);  // the profile, 2 transactions, a category, a goal
  // One more transaction makes 6, the smallest push that is too big.
  nlohmann::json six =
      full_push_body(2000, {.transactions = 3, .categories = 1, .goals = 1, .planned_expenses = 0, .activity_logs = 0});
  const Response refused = push(token, six.dump());
  EXPECT_EQ(refused.result_int(), 413);
  EXPECT_EQ(nlohmann::json::parse(refused.body()).at("error"), "A push may carry at most 5 records");
  // Still the two transactions of the first push. The refused one was not stored in part, up to
  // the cap, either.
  EXPECT_EQ(nlohmann::json::parse(pull(token).body()).at("transactions").size(), 2u);
}

TEST_F(RoutingTest, PullsSinceACursorHoldOnlyWhatChangedAfterIt) {
  const std::string token = register_account("cu@example.com").at("accessToken");
  ASSERT_EQ(push(token, full_push_body(1000).dump()).result_int(), 200);
  const nlohmann::json everything = nlohmann::json::parse(pull(token).body());
  // Stands for the state the account had at this pull. Later pulls pass it back to get only what
  // came after.
  const std::string cursor = everything.at("cursor");
  ASSERT_EQ(everything.at("transactions").size(), 2u);

  const auto since = [&](const std::string& text) {
    return nlohmann::json::parse(
        call(http::verb::get, "/api/sync/pull?since=" + text, {}, {{"Authorization", "Bearer " + token}}).body());
  };
  const nlohmann::json nothing = since(cursor);
  // The lists must be present and empty, not left out, so that a client can read each of them
  // without checking.
  for (const char* kind : {"transactions", "categories", "goals", "plannedExpenses", "profiles"}) {
    EXPECT_EQ(nothing.at(kind), nlohmann::json::array()) << kind;
  }
  // With nothing new the cursor stays the same, so repeated polling does not move it.
  EXPECT_EQ(nothing.at("cursor"), cursor);

  // Takes the second of two transactions, so the first must be absent from the next answer. The
  // stamp has to rise from 1000 to 2000, because an edit with an equal pair would be dropped as
  // already stored.
  nlohmann::json edited = full_push_body(1000).at("transactions")[1];
  edited["amount"] = 7;
  edited["updatedAt"] = 2000;
  // A deletion needs no more than these three fields. It has to appear in a later pull as a
  // record, or other devices would keep the goal.
  const nlohmann::json tombstone = {{"id", "goal-1700000000000-aaaaa"}, {"isDeleted", true}, {"updatedAt", 2000}};
  ASSERT_EQ(push(token, nlohmann::json{{"transactions", {edited}}, {"goals", {tombstone}}}.dump()).result_int(), 200);
  const nlohmann::json changes = since(cursor);
  EXPECT_EQ(changes.at("transactions"), nlohmann::json::array({edited}));
  EXPECT_EQ(changes.at("goals"), nlohmann::json::array({tombstone}));
  EXPECT_EQ(changes.at("categories"), nlohmann::json::array());
  // The new cursor covers this push: asking again with it brings nothing.
  EXPECT_NE(changes.at("cursor"), cursor);
  EXPECT_EQ(since(changes.at("cursor")).at("transactions"), nlohmann::json::array());

  // Anything that is not a cursor of this account reads everything, as a pull without one.
  const std::string other =
      nlohmann::json::parse(pull(register_account("cv@example.com").at("accessToken")).body()).at("cursor");
  // In turn an empty text, one without the right form, a number this account never reached with
  // its own ending after the dot, and a valid cursor of another account. Reading everything costs
  // more but loses nothing, while an empty answer would leave a device behind without its knowing.
  for (const std::string& unreadable :
       {std::string(), std::string("garbage"), std::string("999") + cursor.substr(cursor.find('.')), other}) {
    EXPECT_EQ(since(unreadable).at("transactions").size(), 2u) << unreadable;
  }
}

TEST_F(RoutingTest, SignInTokensGoOnlyToThePollHoldingTheVerifier) {
  // Pins how the challenge is derived with a fixed pair of values. An app and a service that
  // derived it differently could never finish a sign-in.
  EXPECT_EQ(crypto::verifier_challenge("dBjftJeZ4CVP-mJ92K9qgaLC5CBpcNOyIoerenC3J8J0"),
            "69o9exRpgmCKxk7cmzUZu8Wi4i2YZZOiW0hs8O5hZLw");

  const std::string id = sign_in_id();
  const std::string snooper = new_verifier().verifier;  // someone who read the id off a command line
  const std::string address = "/api/auth/google/login?sessionId=" + id;
  // A page without a usable challenge is refused, since no poll could later prove that it belongs
  // to the app. The refusals do not use up the id, which is opened just below.
  EXPECT_EQ(call(http::verb::get, address).result_int(), 400);
  EXPECT_EQ(call(http::verb::get, address + "&challenge=short").result_int(), 400);
  ASSERT_EQ(open_page(id, secret_.challenge).result_int(), 200);
  // Sends the first browser's cookie, so the refusal can only come from the different challenge
  // and not from a change of browser.
  const Headers same_browser{{"Cookie", browsers_.at(id).cookie}};
  EXPECT_EQ(open_page(id, new_verifier().challenge, same_browser).result_int(), 400);  // the first stays

  ASSERT_EQ(post_form({{"sessionId", id}, {"email", "pk@example.com"}, {"password", password}, {"action", "register"}})
                .result_int(),
            200);
  const nlohmann::json pending = {{"status", "pending"}};
  // A wrong verifier gets the same answer as a sign-in nobody has finished. An error here would
  // tell the asker that the id is real and the sign-in done.
  EXPECT_EQ(poll(id, snooper), pending);
  EXPECT_EQ(poll(id, ""), pending);
  EXPECT_EQ(poll(id, secret_.challenge), pending);  // the challenge itself is not the secret
  EXPECT_EQ(poll(id).at("status"), "success");
  // Asked again after the rightful poll has succeeded: having handed out the tokens once does not
  // open the session to others.
  EXPECT_FALSE(poll(id, snooper).contains("accessToken"));

  // A form that names another challenge than its page was opened with is refused.
  const std::string other = opened_sign_in();
  // The password is right and the browser is the one that opened the page, so only the foreign
  // challenge can be the reason for the refusal.
  EXPECT_EQ(post_form({{"sessionId", other},
                       {"challenge", new_verifier().challenge},
                       {"email", "pk@example.com"},
                       {"password", password},
                       {"action", "signin"}})
                .result_int(),
            410);
}

struct BadInput {
  const char* name;
  http::verb method;
  std::string target;
  std::string body;
  Headers headers;
  // The table is built before any account exists, so it can only say that a token is wanted. The
  // test adds a real one from the account it registers.
  bool with_token;
  unsigned status;
  // Only a part of the message, searched for in the `error` field, so the rest of the wording may
  // change.
  std::string error;
};

std::ostream& operator<<(std::ostream& out, const BadInput& input) { return out << input.name; }

class BadInputTest : public RoutingTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, IsRefusedWithAJsonErrorAndChangesNothing) {
  const BadInput& input = GetParam();
  // The account needs stored records first, so that a bad request has something it could damage.
  const std::string token = register_account("pe@example.com").at("accessToken");
  ASSERT_EQ(push(token, full_push_body(1000).dump()).result_int(), 200);
  // Kept as the raw body, cursor included. A refused push must therefore not even use up a change
  // number.
  const std::string before = pull(token).body();
  const std::size_t notices = changed_accounts_.size();

  // The parameter is shared and constant, so the token is added to a copy.
  Headers headers = input.headers;
  if (input.with_token) headers.emplace_back("Authorization", "Bearer " + token);
  const Response response = call(input.method, input.target, input.body, headers);

  EXPECT_EQ(response.result_int(), input.status) << response.body();
  // Errors are JSON on every path in the table, even for the sign-in form, which otherwise answers
  // with a page.
  EXPECT_EQ(response[http::field::content_type], "application/json; charset=utf-8");
  const nlohmann::json body = nlohmann::json::parse(response.body());
  EXPECT_NE(body.at("error").get<std::string>().find(input.error), std::string::npos) << body.dump();
  EXPECT_EQ(pull(token).body(), before);
  EXPECT_EQ(changed_accounts_.size(), notices);
}

// Defined ahead of the table that uses it: within one source file such constants are initialised
// from top to bottom.
const Headers json_type{{"Content-Type", "application/json"}};

// A well-formed record of the statement import's kinds with one field set (null: left out).
std::string record_with(nlohmann::json record, const std::string& field, const nlohmann::json& value) {
  // Changes one field of an otherwise good record, so a refusal can be traced to that field. Null
  // removes the field, which means this helper cannot produce a record with a null in it.
  if (value.is_null())
    record.erase(field);
  else
    record[field] = value;
  return record.dump();
}
std::string rule_with(const std::string& field, const nlohmann::json& value) {
  return record_with(statement_rule_record("rule-1", 1000), field, value);
}
std::string mapping_with(const std::string& field, const nlohmann::json& value) {
  return record_with(column_mapping_record("map-1", 1000), field, value);
}
// The brackets are balanced, so this is valid JSON and only its depth of over 100 levels can be
// the reason to refuse it.
const std::string deep_nesting = "{\"transactions\":" + std::string(100, '[') + std::string(100, ']') + "}";
// The transaction comes first and is fine; the goal after it has no id. If records were stored as
// they are read, the transaction would be left behind and the later comparison of the pulls would
// fail.
const std::string valid_then_bad =
    R"({"transactions":[{"id":"tx-1700000000000-zzzzz","profileId":"default","amount":1}],"goals":[{"name":"no id"}]})";

// Broken content gets 400, with the list and position named where a record is at fault. A missing
// or unknown token gets 401, and a Basic header counts as missing. A wrong method on a known path
// gets 405, an unknown path 404. The path with dots would resolve to /api/sync/pull, which exists,
// so its 404 shows that dots are not resolved. The rule text of 201 characters is one over its
// limit. The foreign origin comes with a good token, so a valid token does not outweigh a bad
// origin.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInputTest,
    ::testing::Values(
        BadInput{"malformed_json", http::verb::post, "/api/sync/push", "{\"transactions\":[", json_type, true, 400,
                 "Malformed JSON"},
        BadInput{"body_not_object", http::verb::post, "/api/sync/push", "[]", json_type, true, 400, "JSON object"},
        BadInput{"list_not_array", http::verb::post, "/api/sync/push", R"({"transactions":{}})", json_type, true, 400,
                 "transactions must be a list"},
        BadInput{"record_not_object", http::verb::post, "/api/sync/push", R"({"goals":[7]})", json_type, true, 400,
                 "goals[0] must be an object"},
        BadInput{"id_missing_after_valid_records", http::verb::post, "/api/sync/push", valid_then_bad, json_type, true,
                 400, "goals[0] needs a string id"},
        BadInput{"id_number", http::verb::post, "/api/sync/push", R"({"categories":[{"id":5}]})", json_type, true, 400,
                 "needs a string id"},
        BadInput{"id_empty", http::verb::post, "/api/sync/push", R"({"categories":[{"id":""}]})", json_type, true, 400,
                 "bad length"},
        BadInput{"id_too_long", http::verb::post, "/api/sync/push",
                 "{\"goals\":[{\"id\":\"" + std::string(201, 'g') + "\"}]}", json_type, true, 400, "bad length"},
        BadInput{"is_deleted_text", http::verb::post, "/api/sync/push",
                 R"({"transactions":[{"id":"tx-1700000000000-aaaaa","isDeleted":"yes"}]})", json_type, true, 400,
                 "isDeleted"},
        BadInput{"updated_at_text", http::verb::post, "/api/sync/push",
                 R"({"goals":[{"id":"goal-1","updatedAt":"now"}]})", json_type, true, 400,
                 "goals[0] has a non-numeric updatedAt"},
        BadInput{"device_id_hostile", http::verb::post, "/api/sync/push",
                 R"({"goals":[{"id":"goal-1","deviceId":"a b/../"}]})", json_type, true, 400,
                 "goals[0] has a deviceId"},
        BadInput{"device_id_too_long", http::verb::post, "/api/sync/push",
                 "{\"goals\":[{\"id\":\"goal-1\",\"deviceId\":\"" + std::string(65, 'd') + "\"}]}", json_type, true,
                 400, "deviceId"},
        BadInput{"nesting_too_deep", http::verb::post, "/api/sync/push", deep_nesting, json_type, true, 400, "nested"},
        BadInput{"import_id_number", http::verb::post, "/api/sync/push",
                 R"({"transactions":[{"id":"tx-1","importId":7}]})", json_type, true, 400,
                 "transactions[0] importId must be a string"},
        BadInput{"rule_without_text", http::verb::post, "/api/sync/push",
                 "{\"statementRules\":[" + rule_with("text", nullptr) + "]}", json_type, true, 400,
                 "statementRules[0] needs text"},
        BadInput{"rule_text_too_long", http::verb::post, "/api/sync/push",
                 "{\"statementRules\":[" + rule_with("text", std::string(201, 'x')) + "]}", json_type, true, 400,
                 "text must be at most 200 characters"},
        BadInput{"rule_unknown_match", http::verb::post, "/api/sync/push",
                 "{\"statementRules\":[" + rule_with("match", "regex") + "]}", json_type, true, 400,
                 "match must be one of contains, equals, pattern"},
        BadInput{"rule_negative_bound", http::verb::post, "/api/sync/push",
                 "{\"statementRules\":[" + rule_with("minAmount", -1) + "]}", json_type, true, 400,
                 "minAmount must be a number of at least 0"},
        BadInput{"rule_order_text", http::verb::post, "/api/sync/push",
                 "{\"statementRules\":[" + rule_with("order", "first") + "]}", json_type, true, 400,
                 "order must be a number"},
        BadInput{"mapping_column_negative", http::verb::post, "/api/sync/push",
                 "{\"columnMappings\":[" + mapping_with("dateColumn", -1) + "]}", json_type, true, 400,
                 "columnMappings[0] dateColumn must be a column number"},
        BadInput{"mapping_date_order", http::verb::post, "/api/sync/push",
                 "{\"columnMappings\":[" + mapping_with("dateOrder", "DDMM") + "]}", json_type, true, 400,
                 "dateOrder must be one of DMY, MDY, YMD"},
        BadInput{"mapping_flip_text", http::verb::post, "/api/sync/push",
                 "{\"columnMappings\":[" + mapping_with("flipSign", "no") + "]}", json_type, true, 400,
                 "flipSign must be true or false"},
        BadInput{"deleted_import_without_id", http::verb::post, "/api/sync/push",
                 R"({"deletedImports":[{"updatedAt":1}]})", json_type, true, 400,
                 "deletedImports[0] needs a string id"},
        BadInput{"push_without_token", http::verb::post, "/api/sync/push", "{}", json_type, false, 401,
                 "Missing access token"},
        BadInput{"push_with_unknown_token",
                 http::verb::post,
                 "/api/sync/push",
                 "{}",
                 {{"Authorization", "Bearer abc"}},
                 false,
                 401,
                 "Invalid access token"},
        BadInput{"pull_with_basic_auth",
                 http::verb::get,
                 "/api/sync/pull",
                 "",
                 {{"Authorization", "Basic abc"}},
                 false,
                 401,
                 "Missing access token"},
        BadInput{"refresh_malformed", http::verb::post, "/api/auth/refresh", "{refresh", json_type, false, 400,
                 "Malformed JSON"},
        BadInput{"refresh_token_number", http::verb::post, "/api/auth/refresh", R"({"refreshToken":5})", json_type,
                 false, 400, "refreshToken must be a string"},
        BadInput{"refresh_token_unknown", http::verb::post, "/api/auth/refresh", R"({"refreshToken":"nope"})",
                 json_type, false, 401, "Invalid refresh token"},
        BadInput{"unknown_path", http::verb::get, "/api/sync/everything", "", {}, true, 404, "Not found"},
        BadInput{"dot_dot_path", http::verb::get, "/api/auth/session/../../sync/pull", "", {}, true, 404, "Not found"},
        BadInput{"wrong_method_push", http::verb::get, "/api/sync/push", "", {}, true, 405, "Method not allowed"},
        BadInput{"wrong_method_pull", http::verb::delete_, "/api/sync/pull", "", {}, true, 405, "Method not allowed"},
        BadInput{"bad_percent_escape",
                 http::verb::get,
                 "/api/updates/check?platform=desktop&version=%zz",
                 "",
                 {},
                 false,
                 400,
                 "percent"},
        BadInput{"version_not_numeric",
                 http::verb::get,
                 "/api/updates/check?platform=desktop&version=1.x",
                 "",
                 {},
                 false,
                 400,
                 "numeric"},
        BadInput{
            "platform_missing", http::verb::get, "/api/updates/check?version=1.0.0", "", {}, false, 400, "platform"},
        BadInput{
            "live_channel_without_upgrade", http::verb::get, "/api/sync/ws?token=x", "", {}, false, 426, "upgrade"},
        BadInput{"form_as_json", http::verb::post, "/api/auth/google/login", "{}", json_type, false, 415, "form"},
        BadInput{"foreign_origin",
                 http::verb::post,
                 "/api/sync/push",
                 "{}",
                 {{"Origin", "https://evil.example"}},
                 true,
                 403,
                 "Origin"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// The origin is an allowed one, so the 404 comes from the path alone: a preflight must not claim
// that an unknown path can be called.
TEST_F(RoutingTest, UnknownPathPreflightIsNotFound) {
  EXPECT_EQ(call(http::verb::options, "/nowhere", {}, {{"Origin", "zembra://app"}}).result_int(), 404);
}

TEST_F(RoutingTest, ProductPageAndSignInPageAreHtml) {
  const Response product = call(http::verb::get, "/");
  EXPECT_EQ(product.result_int(), 200);
  EXPECT_EQ(product[http::field::content_type], "text/html; charset=utf-8");

  // The escapes decode to a script tag. The refusal is itself a page, so it must not repeat the id
  // unescaped.
  const Response hostile = call(http::verb::get, "/api/auth/google/login?sessionId=%3Cscript%3E");
  EXPECT_EQ(hostile.result_int(), 400);
  EXPECT_EQ(hostile.body().find("<script>"), std::string::npos);

  // The form is shown again after a failed sign-in. A quote and bracket at the start of the
  // address would end an attribute and begin a new tag if the page put the text in as it came.
  const Response echoed = post_form({{"sessionId", opened_sign_in()},
                                     {"email", "\"><script>alert(1)</script>"},
                                     {"password", "x"},
                                     {"action", "signin"}});
  EXPECT_EQ(echoed.result_int(), 401);
  EXPECT_EQ(echoed.body().find("<script>"), std::string::npos);
}

struct UpdateCase {
  const char* manifest_version;  // nullptr: no manifest
  const char* platform;
  const char* running;
  bool has_update;
};

// Gives failures a readable form, which matters here because the test names are only numbers. The
// null check is needed, since streaming a null char pointer is undefined.
std::ostream& operator<<(std::ostream& out, const UpdateCase& input) {
  return out << (input.manifest_version ? input.manifest_version : "no manifest") << " vs " << input.running << " on "
             << input.platform;
}

class UpdateCheckTest : public RoutingTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateCheckTest, ComparesVersionsNumerically) {
  const UpdateCase& input = GetParam();
  if (input.manifest_version) {
    // Set just for this test's calls. In the case with no manifest the option keeps its default,
    // and the service must answer that there is no update.
    options_.update_manifest = dir_.path() / "update.json";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the service reads it.
    std::ofstream(options_.update_manifest) << nlohmann::json{{"version", input.manifest_version},
                                                              {"url", "https://example.invalid/Zembra_Setup_x64.exe"},
                                                              {"size", 2306867},
                                                              {"fileName", "Zembra_Setup_x64.exe"},
                                                              {"mandatory", true},
                                                              {"signature", "c2lnbmF0dXJl"}};
  }
  const Response response =
      call(http::verb::get, std::string("/api/updates/check?platform=") + input.platform + "&version=" + input.running);
  ASSERT_EQ(response.result_int(), 200) << response.body();
  const nlohmann::json answer = nlohmann::json::parse(response.body());
  EXPECT_EQ(answer.at("hasUpdate"), input.has_update);
  EXPECT_EQ(answer.at("currentVersion"), input.running);
  // Without an update only hasUpdate and currentVersion are checked, so nothing is required of the
  // remaining fields in that case.
  if (input.has_update) {
    EXPECT_EQ(answer.at("latestVersion"), input.manifest_version);
    EXPECT_EQ(answer.at("fileSize"), 2306867);
    EXPECT_EQ(answer.at("downloadUrl"), "https://example.invalid/Zembra_Setup_x64.exe");
    EXPECT_EQ(answer.at("fileName"), "Zembra_Setup_x64.exe");
    EXPECT_EQ(answer.at("mandatory"), true);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheckTest,
    ::testing::Values(UpdateCase{nullptr, "desktop", "0.12.0", false}, UpdateCase{"0.13.0", "desktop", "0.12.0", true},
                      UpdateCase{"0.12.0", "desktop", "0.12.0", false}, UpdateCase{"0.12", "desktop", "0.12.0", false},
                      UpdateCase{"0.10.0", "desktop", "0.9.9", true}, UpdateCase{"0.9.9", "desktop", "0.10.0", false},
                      UpdateCase{"1.0.0.1", "desktop", "1.0.0", true}, UpdateCase{"9.0.0", "android", "0.12.0", false}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return "case" + std::to_string(info.index); });

// The request itself is in order and the fault lies in the operator's file, so the status is 500
// and not 400. Answering that there is no update would hide the broken manifest.
TEST_F(RoutingTest, UnreadableManifestIsAServerError) {
  options_.update_manifest = dir_.path() / "update.json";
  std::ofstream(options_.update_manifest) << R"({"version":"one","url":"x"})";
  EXPECT_EQ(call(http::verb::get, "/api/updates/check?platform=desktop&version=0.12.0").result_int(), 500);
}

struct RedactionCase {
  const char* target;
  const char* logged;
};

std::ostream& operator<<(std::ostream& out, const RedactionCase& input) { return out << input.target; }

// Needs no fixture: redacted_target() gets a text and returns a text.
class RedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTest, KeepsSecretsOutOfTheLog) { EXPECT_EQ(redacted_target(GetParam().target), GetParam().logged); }

// A value is hidden when its name marks it as secret, whatever the letter case and even if the
// name is escaped: tok%65n decodes to token but is logged as it was sent. That is why even the
// short "abc" goes. Elsewhere a long key-like run is hidden wherever it stands, so "key:" and
// ",ok" around one stay. Versions and the since cursor remain readable, which keeps the log
// useful.
INSTANTIATE_TEST_SUITE_P(
    Table, RedactionTest,
    ::testing::Values(
        RedactionCase{"/api/sync/ws?token=abc", "/api/sync/ws?token=***"},
        RedactionCase{"/api/sync/ws?x=1&tok%65n=abc", "/api/sync/ws?x=1&tok%65n=***"},
        RedactionCase{"/api/auth/google/login?sessionId=d_abc", "/api/auth/google/login?sessionId=***"},
        RedactionCase{"/api/auth/session/d_k3j9x0qaabc", "/api/auth/session/***"},
        RedactionCase{"/api/updates/check?platform=desktop&version=0.12.0",
                      "/api/updates/check?platform=desktop&version=0.12.0"},
        RedactionCase{
            "/api/auth/google/login?sessionId=d_k3j9x0qaabc&challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
            "/api/auth/google/login?sessionId=***&challenge=***"},
        RedactionCase{"/api/sync/pull?refreshToken=Zx9_q-Lm3PqRsTuVwXyZ0123456789abcdefghijk",
                      "/api/sync/pull?refreshToken=***"},
        RedactionCase{"/api/sync/pull?TOKEN=0123456789abcdef0123&since=12.1f3a9c0e",
                      "/api/sync/pull?TOKEN=***&since=12.1f3a9c0e"},
        // Inside a longer value, in a path segment, as a name.
        RedactionCase{"/api/sync/pull?Authorization=Bearer+Zx9_q-Lm3PqRsTuVwXyZ0123456789abcdefghijk",
                      "/api/sync/pull?Authorization=***"},
        RedactionCase{"/api/sync/pull?auth=Bearer%20Zx9_q-Lm3PqRsTuVwXyZ0123456789abcdefghijk&since=4",
                      "/api/sync/pull?auth=***&since=4"},
        RedactionCase{"/api/sync/pull?note=key:Zx9_q-Lm3PqRsTuVwXyZ0123456789abcdefghijk,ok",
                      "/api/sync/pull?note=key:***,ok"},
        RedactionCase{"/api/users/Zx9_q-Lm3PqRsTuVwXyZ0123456789abcdefghijk/records", "/api/users/***/records"},
        RedactionCase{"/api/sync/pull?Zx9_q-Lm3PqRsTuVwXyZ0123456789abcdefghijk", "/api/sync/pull?***"}),
    [](const ::testing::TestParamInfo<RedactionCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace zembra::service::testing
