// Sign-in, tokens and account controls, tried from outside over loopback with a real SQLite file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

#include "support/postgres.hpp"
#include "support/test_client.hpp"
#include "zembra/service/accounts_command.hpp"
#include "zembra/service/service.hpp"

namespace zembra::service::testing {
namespace {

// Has to satisfy the service's own password rules (at least 8 characters, not a common one), or
// every registration here would be refused.
constexpr const char* password = "correct horse battery";
// Element 0 is also used alone, where a test adds a Cookie header beside it.
const Headers form_type{{"Content-Type", "application/x-www-form-urlencoded"}};

// Gives each test its own running service on its own empty store, so accounts made in one test
// never meet those of another. Tests act through port_ as a device or browser would; the helpers
// reduce an answer to the status or JSON that a test compares.
class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // Kept apart from SetUp so that a derived fixture can pick the store first: database() is read
  // here, and setting database_ later would leave the service on the SQLite file.
  void start() {
    Options options;
    options.database = database();
    options.allowed_origins = {"zembra://app"};
    service_ = std::make_unique<Service>(options);
    port_ = service_->start();
  }

  std::filesystem::path database() const {
    return database_ ? std::filesystem::path(database_->url()) : dir_.path() / "service.db";
  }

  // Asks as the app does: the verifier goes in a header, while the sign-in page's address carries
  // only the challenge made with it.
  nlohmann::json poll(const std::string& id, const std::string& verifier) {
    return json_of(request(port_, http::verb::get, "/api/auth/session/" + id, {}, {{"X-Zembra-Verifier", verifier}}));
  }

  // The usual probe for whether an access token still counts: 200 when it does, 401 when its
  // session or account is gone.
  unsigned pull_status(const std::string& token) { return get(port_, "/api/sync/pull", token).result_int(); }
  unsigned push_status(const std::string& token) {
    // An empty list passes the push checks without storing a record, so the probe leaves the
    // account's data as it was.
    return post_json(port_, "/api/sync/push", R"({"transactions":[]})", token).result_int();
  }
  Answer refresh(const std::string& refresh_token) {
    return post_json(port_, "/api/auth/refresh", nlohmann::json{{"refreshToken", refresh_token}}.dump());
  }
  // These forms carry no token: the e-mail and password in the fields identify the account, and
  // `action` picks what is done.
  Answer account_form(const std::vector<std::pair<std::string, std::string>>& fields) {
    return request(port_, http::verb::post, "/account", form_body(fields), form_type);
  }
  // Passes false to sign in to an existing account rather than register one. Only runtime_error
  // counts as a refusal; another kind of exception still fails the test. A success opens one more
  // device session.
  bool can_sign_in(const std::string& email, const std::string& secret) {
    try {
      sign_in(port_, email, secret, false);
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }

  // Members are destroyed in reverse order, so the service goes before the database and the folder
  // it works on.
  TempDir dir_;
  std::optional<TestDatabase> database_;  // PostgreSQL when set, else a SQLite file in dir_
  std::unique_ptr<Service> service_;
  unsigned short port_ = 0;
};

// Someone who read the login address off the browser's command line (session id and challenge)
// tries to finish the sign-in with their own account, so the app would sync into it.
TEST_F(AuthTest, OnlyTheBrowserThatOpenedTheSignInPageCanFinishIt) {
  const std::string id = new_sign_in_id();
  const Verifier app = new_verifier();
  SignInBrowser user = open_sign_in_page(port_, id, app.challenge);
  ASSERT_FALSE(user.cookie.empty());
  ASSERT_FALSE(user.form_token.empty());

  // Holds what the address reveals (session id and challenge) plus another person's own account.
  // The form token is the one part that varies; the cookie is added through the headers.
  const auto attacker_form = [&](const std::string& form_token) {
    return form_body({{"sessionId", id},
                      {"challenge", app.challenge},
                      {"formToken", form_token},
                      {"email", "mallory@example.com"},
                      {"password", password},
                      {"action", "register"}});
  };
  struct Attempt {
    const char* name;
    std::string body;
    Headers headers;
  };
  // Each attempt lacks a valid cookie, the form token or both, so the four together show that
  // neither is enough alone.
  const std::vector<Attempt> attempts{
      {"no cookie, no form token", attacker_form(""), form_type},
      {"the form token without the cookie", attacker_form(user.form_token), form_type},
      {"a made-up cookie",
       attacker_form(user.form_token),
       {form_type[0], {"Cookie", "zembra_sign_in=" + new_verifier().verifier}}},
      {"the cookie without the form token", attacker_form(""), {form_type[0], {"Cookie", user.cookie}}},
  };
  for (const Attempt& attempt : attempts) {
    const Answer refused = request(port_, http::verb::post, "/api/auth/google/login", attempt.body, attempt.headers);
    EXPECT_EQ(refused.result_int(), 410) << attempt.name;
  }
  // The refusals must not settle the sign-in, or anyone who knew the address could end it for the
  // user.
  EXPECT_EQ(poll(id, app.verifier).at("status"), "pending");

  // A reload in the user's browser shows a new form; the old one no longer counts.
  const Answer reloaded =
      request(port_, http::verb::get, login_target(id, app.challenge), {}, {{"Cookie", user.cookie}});
  ASSERT_EQ(reloaded.result_int(), 200);
  // The browser keeps the cookie it has; a reload replaces only the form token.
  EXPECT_TRUE(cookie_of(reloaded).empty());
  // Copied before the new token is stored, so this one has the right cookie with the old token and
  // the refusal can only come from the token.
  SignInBrowser stale = user;
  user.form_token = hidden_field(reloaded.body(), "formToken");
  EXPECT_EQ(post_sign_in_form(
                port_, stale,
                {{"sessionId", id}, {"email", "ann@example.com"}, {"password", password}, {"action", "register"}})
                .result_int(),
            410);

  // The same cookie with the newest token succeeds, although five posts for this session id were
  // refused before it.
  const Answer signed_in = post_sign_in_form(
      port_, user, {{"sessionId", id}, {"email", "ann@example.com"}, {"password", password}, {"action", "register"}});
  ASSERT_EQ(signed_in.result_int(), 200) << signed_in.body();
  EXPECT_NE(signed_in.body().find("signed in as ann@example.com"), std::string::npos);
  // The page only tells the person; the app learns the result by polling with its verifier.
  const nlohmann::json success = poll(id, app.verifier);
  ASSERT_EQ(success.at("status"), "success");
  EXPECT_EQ(success.at("user").at("email"), "ann@example.com");
}

// The page opened by someone else first: the user's browser comes second, and neither may finish.
TEST_F(AuthTest, ASecondBrowserOpeningTheSignInPageStopsTheSignIn) {
  const std::string id = new_sign_in_id();
  const Verifier app = new_verifier();
  SignInBrowser attacker = open_sign_in_page(port_, id, app.challenge);

  // Sent without a cookie, which is what makes it a different browser; the reload in the test
  // above sent its cookie and got 200.
  const Answer second = get(port_, login_target(id, app.challenge));
  EXPECT_EQ(second.result_int(), 400);
  EXPECT_NE(second.body().find("already opened in another browser"), std::string::npos);
  EXPECT_TRUE(cookie_of(second).empty());

  // This browser holds a matching cookie and form token, and is refused only because the second
  // one opened the page.
  EXPECT_EQ(post_sign_in_form(
                port_, attacker,
                {{"sessionId", id}, {"email", "mallory@example.com"}, {"password", password}, {"action", "register"}})
                .result_int(),
            410);
  // The sign-in ends as failed instead of staying pending, so the app can stop polling and show
  // the reason.
  const nlohmann::json stopped = poll(id, app.verifier);
  EXPECT_EQ(stopped.at("status"), "failed");
  EXPECT_NE(stopped.at("error").get<std::string>().find("two browsers"), std::string::npos);
}

TEST_F(AuthTest, SignInIdsStampedAheadOfTheClockAreRefused) {
  const auto now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The id ends in its creation time, milliseconds written in base 36; the part before it stays
  // the same here, so the two ids differ only in their stamp.
  const auto id_at = [](std::int64_t ms) { return "d_k3j9x0qa" + base36(static_cast<std::uint64_t>(ms)); };
  const Verifier app = new_verifier();

  const std::string tomorrow = id_at(now_ms + 24LL * 60 * 60 * 1000);
  // Both ways in must refuse the id: the page with a 400, the poll with a failed status.
  EXPECT_EQ(get(port_, login_target(tomorrow, app.challenge)).result_int(), 400);
  EXPECT_EQ(poll(tomorrow, app.verifier).at("status"), "failed");

  // A device clock a minute ahead still signs in.
  const std::string slightly_ahead = id_at(now_ms + 60'000);
  // Polled before the page is opened: an id that no browser has used yet is pending, not unknown.
  EXPECT_EQ(poll(slightly_ahead, app.verifier).at("status"), "pending");
  EXPECT_EQ(get(port_, login_target(slightly_ahead, app.challenge)).result_int(), 200);
}

TEST_F(AuthTest, TokensOfAnAccountWhoseRowIsGoneAreRefusedEverywhere) {
  const SignedIn gone = sign_in(port_, "gone@example.com", password, true);
  // The control: it shows that the refusals below come from the missing row and not from a service
  // upset by the outside change.
  const SignedIn kept = sign_in(port_, "kept@example.com", password, true);
  {
    // As an operator's tool would: without foreign keys, so the tokens stay behind.
    sqlite3* raw = nullptr;
    // A second connection to the file the running service has open, so the row disappears without
    // the service being told.
    ASSERT_EQ(sqlite3_open(database().c_str(), &raw), SQLITE_OK);
    const std::string sql = "DELETE FROM accounts WHERE email = 'gone@example.com'";
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // sqlite3_exec also reports success for a DELETE that matches nothing; without this check a
    // wrong address would go unnoticed here.
    EXPECT_EQ(sqlite3_changes(raw), 1);
    sqlite3_close(raw);
  }
  // Pull, push, the live socket and refresh each take a token of their own accord, so each is
  // asked.
  EXPECT_EQ(pull_status(gone.access_token), 401u);
  EXPECT_EQ(push_status(gone.access_token), 401u);
  EXPECT_EQ(refused_upgrade_status(port_, "/api/sync/ws?token=" + gone.access_token), 401u);
  EXPECT_EQ(refresh(gone.refresh_token).result_int(), 401);

  EXPECT_EQ(pull_status(kept.access_token), 200u);
  EXPECT_EQ(push_status(kept.access_token), 200u);
}

TEST_F(AuthTest, RefreshTokensRotateAndASpentOneUsedAgainEndsItsDeviceSession) {
  const SignedIn phone = sign_in(port_, "ro@example.com", password, true);
  // A second session of the same account, there to show that what happens to one device stays with
  // it.
  const SignedIn laptop = sign_in(port_, "ro@example.com", password, false);

  const nlohmann::json renewed = json_of(refresh(phone.refresh_token));
  const std::string access = renewed.at("accessToken");
  const std::string next_refresh = renewed.at("refreshToken");
  // Refreshing hands out a new refresh token along with the access token; the one just sent is
  // spent.
  EXPECT_NE(next_refresh, phone.refresh_token);
  EXPECT_EQ(renewed.at("user"), phone.user);
  EXPECT_EQ(pull_status(access), 200u);

  // The first token was copied and is used again: every token of that device session ends.
  const Answer reused = refresh(phone.refresh_token);
  EXPECT_EQ(reused.result_int(), 401);
  EXPECT_EQ(pull_status(access), 401u);
  EXPECT_EQ(pull_status(phone.access_token), 401u);
  // This token was never used, so its refusal shows that the whole session ended. It has to come
  // after the reuse, since a refresh before it would have spent the token.
  EXPECT_EQ(refresh(next_refresh).result_int(), 401);

  EXPECT_EQ(pull_status(laptop.access_token), 200u);  // another device is not touched
  EXPECT_EQ(refresh(laptop.refresh_token).result_int(), 200);
}

TEST_F(AuthTest, SignOutRevokesTheDeviceSessionOnTheService) {
  const SignedIn phone = sign_in(port_, "so@example.com", password, true);
  const SignedIn laptop = sign_in(port_, "so@example.com", password, false);

  const Answer signed_out = request(
      port_, http::verb::post, "/api/auth/sign-out", nlohmann::json{{"refreshToken", phone.refresh_token}}.dump(),
      {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + phone.access_token}});
  EXPECT_EQ(signed_out.result_int(), 200) << signed_out.body();
  // The access token stops at once instead of living on until it expires, for pulls and for new
  // live sockets alike.
  EXPECT_EQ(pull_status(phone.access_token), 401u);
  EXPECT_EQ(refused_upgrade_status(port_, "/api/sync/ws?token=" + phone.access_token), 401u);
  EXPECT_EQ(refresh(phone.refresh_token).result_int(), 401);
  EXPECT_EQ(pull_status(laptop.access_token), 200u);

  // With only the refresh token (the access token had expired), and with unknown tokens.
  EXPECT_EQ(post_json(port_, "/api/auth/sign-out", nlohmann::json{{"refreshToken", laptop.refresh_token}}.dump())
                .result_int(),
            200);
  // The request named only the refresh token, yet the access token that worked a moment ago ends
  // with it.
  EXPECT_EQ(pull_status(laptop.access_token), 401u);
  // An unknown token is answered like a successful sign-out, while one that is not a string is a
  // malformed request.
  EXPECT_EQ(post_json(port_, "/api/auth/sign-out", R"({"refreshToken":"unknown"})").result_int(), 200);
  EXPECT_EQ(post_json(port_, "/api/auth/sign-out", R"({"refreshToken":5})").result_int(), 400);
}

TEST_F(AuthTest, TheServiceSaysHowPeopleSignIn) {
  const Answer methods = get(port_, "/api/auth/methods");
  ASSERT_EQ(methods.result_int(), 200);
  // Compares the whole answer, so a field added to it fails this test; the fixture sets up no
  // outside provider, hence the empty list.
  EXPECT_EQ(json_of(methods), (nlohmann::json{{"ownAccounts", true}, {"providers", nlohmann::json::array()}}));
}

TEST_F(AuthTest, ChangingThePasswordNeedsTheOldOneAndSignsEveryDeviceOut) {
  const SignedIn phone = sign_in(port_, "cp@example.com", password, true);
  const SignedIn laptop = sign_in(port_, "cp@example.com", password, false);
  const std::string next = "a new and long secret";
  const auto change = [&](const std::string& old_password, const std::string& new_password) {
    return account_form({{"email", "cp@example.com"},
                         {"password", old_password},
                         {"newPassword", new_password},
                         {"action", "change-password"}});
  };
  // One refused change: `says` is a piece of the page's text, which tells apart refusals that
  // share status 400.
  struct Refusal {
    const char* name;
    std::string old_password;
    std::string new_password;
    unsigned status;
    const char* says;
  };
  // Each row breaks one rule: "short" has 5 characters, 1025 is one past the limit, and the two
  // common passwords have 9 and 12, long enough that only the common-password rule can refuse
  // them.
  const std::vector<Refusal> refusals{
      {"wrong old password", "not the password", next, 401, "Wrong e-mail or password"},
      {"new one too short", password, "short", 400, "at least 8"},
      {"new one too long", password, std::string(1025, 'x'), 400, "at most 1024"},
      {"a common password", password, "Qwerty123", 400, "most common"},
      {"a common password with a year", password, "sunshine1987", 400, "most common"},
  };
  for (const Refusal& refusal : refusals) {
    const Answer refused = change(refusal.old_password, refusal.new_password);
    EXPECT_EQ(refused.result_int(), refusal.status) << refusal.name;
    EXPECT_NE(refused.body().find(refusal.says), std::string::npos) << refusal.name << ": " << refused.body();
  }
  EXPECT_EQ(pull_status(phone.access_token), 200u);  // nothing changed

  const Answer changed = change(password, next);
  ASSERT_EQ(changed.result_int(), 200) << changed.body();
  EXPECT_NE(changed.body().find("password was changed"), std::string::npos);
  // Both sessions end, refresh tokens included; otherwise a device could renew its access after
  // the change.
  for (const SignedIn* device : {&phone, &laptop}) {
    EXPECT_EQ(pull_status(device->access_token), 401u);
    EXPECT_EQ(refresh(device->refresh_token).result_int(), 401);
  }
  EXPECT_FALSE(can_sign_in("cp@example.com", password));
  EXPECT_TRUE(can_sign_in("cp@example.com", next));
}

TEST_F(AuthTest, SignOutEverywhereEndsEveryDeviceSessionOfTheAccountOnly) {
  const SignedIn phone = sign_in(port_, "se@example.com", password, true);
  const SignedIn laptop = sign_in(port_, "se@example.com", password, false);
  // An account that did not ask, to show that the sign-out stops at the account's border.
  const SignedIn other = sign_in(port_, "other@example.com", password, true);
  // Opened before the form is posted, because the notice goes to sockets that are already
  // listening.
  LiveSocket listening(port_, laptop.access_token);

  const Answer done =
      account_form({{"email", "se@example.com"}, {"password", password}, {"action", "sign-out-everywhere"}});
  ASSERT_EQ(done.result_int(), 200) << done.body();
  listening.receive();  // told at once, so it asks and learns its session ended
  for (const SignedIn* device : {&phone, &laptop}) {
    EXPECT_EQ(pull_status(device->access_token), 401u);
    EXPECT_EQ(refresh(device->refresh_token).result_int(), 401);
  }
  EXPECT_EQ(pull_status(other.access_token), 200u);
  // Only the sessions end; the password stays valid, unlike after a password change.
  EXPECT_TRUE(can_sign_in("se@example.com", password));
}

TEST_F(AuthTest, DeletingTheAccountRemovesItsRecordsAndEndsItsSessions) {
  const SignedIn phone = sign_in(port_, "del@example.com", password, true);
  // Gives the account a record, so the later pulls can tell a refused deletion (still 1) from a
  // completed one (an empty list).
  ASSERT_EQ(
      post_json(port_, "/api/sync/push",
                R"({"transactions":[{"id":"tx-1700000000000-aaaaa","amount":5,"updatedAt":1}]})", phone.access_token)
          .result_int(),
      200);
  LiveSocket listening(port_, phone.access_token);

  // The password is right both times, so the 400 comes from the confirmation alone; the next
  // request turns this round, with DELETE and a wrong password giving 401.
  for (const std::string& confirmation : {std::string(""), std::string("delete it")}) {
    const Answer refused = account_form({{"email", "del@example.com"},
                                         {"password", password},
                                         {"confirm", confirmation},
                                         {"action", "delete-account"}});
    EXPECT_EQ(refused.result_int(), 400) << confirmation;
  }
  EXPECT_EQ(account_form({{"email", "del@example.com"},
                          {"password", "wrong password"},
                          {"confirm", "DELETE"},
                          {"action", "delete-account"}})
                .result_int(),
            401);
  // After three refusals the record is still there and the token still works.
  ASSERT_EQ(json_of(get(port_, "/api/sync/pull", phone.access_token)).at("transactions").size(), 1u);

  const Answer deleted = account_form(
      {{"email", "del@example.com"}, {"password", password}, {"confirm", "DELETE"}, {"action", "delete-account"}});
  ASSERT_EQ(deleted.result_int(), 200) << deleted.body();
  listening.receive();
  EXPECT_EQ(pull_status(phone.access_token), 401u);
  EXPECT_EQ(refresh(phone.refresh_token).result_int(), 401);
  EXPECT_FALSE(can_sign_in("del@example.com", password));

  // The address is free again, for a new account with nothing in it.
  const SignedIn again = sign_in(port_, "del@example.com", password, true);
  // A new id shows that this is a fresh account and not the old one revived.
  EXPECT_NE(again.user.at("id"), phone.user.at("id"));
  EXPECT_EQ(json_of(get(port_, "/api/sync/pull", again.access_token)).at("transactions"), nlohmann::json::array());
}

TEST_F(AuthTest, OneAccountPerEMailWhateverItsCaseOrUnicodeForm) {
  // The account keeps the normalised address: lower case, with the accent as one composed
  // character.
  const SignedIn created = sign_in(port_, "Jos\u00e9@Example.com", password, true);
  EXPECT_EQ(created.user.at("email"), "jos\u00e9@example.com");
  // Decomposed accent, full-width letters, upper case: the same address.
  for (const char* spelling : {"jose\u0301@example.com", "\uff2a\uff2f\uff33\u00c9@EXAMPLE.COM"}) {
    // Full-width letters become plain ones only under compatibility normalisation; composing
    // accents and lowering case would not be enough for the second spelling.
    EXPECT_EQ(sign_in(port_, spelling, password, false).user, created.user) << spelling;
    const std::string id = new_sign_in_id();
    SignInBrowser browser = open_sign_in_page(port_, id, new_verifier().challenge);
    const Answer taken = post_sign_in_form(
        port_, browser, {{"sessionId", id}, {"email", spelling}, {"password", password}, {"action", "register"}});
    // Registering must find the existing account too, or one address could get two accounts; the
    // conflict is a 409.
    EXPECT_EQ(taken.result_int(), 409) << spelling;
  }
  const std::string id = new_sign_in_id();
  SignInBrowser browser = open_sign_in_page(port_, id, new_verifier().challenge);
  // The byte 0xFF never occurs in valid UTF-8, so this address cannot be normalised and is refused
  // as a bad request.
  EXPECT_EQ(post_sign_in_form(
                port_, browser,
                {{"sessionId", id}, {"email", "bad\xff@example.com"}, {"password", password}, {"action", "register"}})
                .result_int(),
            400);
}

enum class StoreKind { sqlite, postgresql };

// Runs the same operator commands against both kinds of store, with the service running on that
// store at the same time.
class OperatorCommands : public AuthTest, public ::testing::WithParamInterface<StoreKind> {
 protected:
  void SetUp() override {
    if (GetParam() == StoreKind::postgresql) {
      const auto cluster = suite_cluster();
      // GTEST_SKIP returns from SetUp, so no service is started and the test body does not run.
      if (!cluster) GTEST_SKIP() << "No PostgreSQL cluster (ZEMBRA_TEST_POSTGRES)";
      // Must come before start(), which reads the database address.
      database_.emplace(*cluster);
    }
    start();
  }
};

TEST_P(OperatorCommands, ListResetAndDeleteAccounts) {
  const SignedIn ann = sign_in(port_, "ann@example.com", password, true, "Ann");
  sign_in(port_, "bob@example.com", password, true, "Bob");
  // Calls the command in this process on the service's own database, and hands back its exit
  // status with what it wrote to each stream.
  const auto run = [&](std::vector<std::string> words) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_accounts_command(database(), words, out, err);
    return std::tuple{status, out.str(), err.str()};
  };

  const auto [listed, list, list_errors] = run({"list"});
  EXPECT_EQ(listed, 0) << list_errors;
  // One line per account with address, name and id between tabs. Bob's id comes from a new
  // sign-in, since the result of his registration was not kept.
  EXPECT_EQ(list, "ann@example.com\tAnn\t" + ann.user.at("id").get<std::string>() + "\nbob@example.com\tBob\t" +
                      sign_in(port_, "bob@example.com", password, false).user.at("id").get<std::string>() + "\n");

  // The upper-case spelling finds the account, and the output names it as it is stored.
  const auto [reset, printed, reset_errors] = run({"reset-password", "ANN@example.com"});
  ASSERT_EQ(reset, 0) << reset_errors;
  const std::string prefix = "New password for ann@example.com: ";
  ASSERT_TRUE(printed.starts_with(prefix)) << printed;
  // find() counts from the start of the output, so the prefix length is taken off to get the
  // length of the password alone.
  const std::string new_password = printed.substr(prefix.size(), printed.find('\n') - prefix.size());
  EXPECT_EQ(new_password.size(), 20u);
  // A reset ends the account's sessions as well, as a password change does.
  EXPECT_EQ(pull_status(ann.access_token), 401u);
  EXPECT_FALSE(can_sign_in("ann@example.com", password));
  EXPECT_TRUE(can_sign_in("ann@example.com", new_password));

  EXPECT_EQ(std::get<0>(run({"delete", "bob@example.com"})), 0);
  EXPECT_FALSE(can_sign_in("bob@example.com", password));

  // Status 1 means the command was understood but could not be done; 2 means it was called
  // wrongly, with an unknown word or one too many.
  EXPECT_EQ(std::get<0>(run({"delete", "nobody@example.com"})), 1);
  EXPECT_EQ(std::get<0>(run({"remove", "ann@example.com"})), 2);
  EXPECT_EQ(std::get<0>(run({"list", "extra"})), 2);
  std::ostringstream ignored;
  EXPECT_EQ(run_accounts_command(dir_.path() / "typo.db", {"list"}, ignored, ignored), 1);
  // Opening a missing SQLite file would normally create it, so a mistyped path must fail without
  // leaving an empty database behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "typo.db"));
  EXPECT_EQ(run_accounts_command("mysql://example.com/zembra", {"list"}, ignored, ignored), 1);
}

// The lambda names the runs after their store, so a report shows "sqlite" or "postgresql" instead
// of an index.
INSTANTIATE_TEST_SUITE_P(Stores, OperatorCommands, ::testing::Values(StoreKind::sqlite, StoreKind::postgresql),
                         [](const auto& info) { return info.param == StoreKind::sqlite ? "sqlite" : "postgresql"; });

}  // namespace
}  // namespace zembra::service::testing
