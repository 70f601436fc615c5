// Sign-in through an OpenID Connect provider, against a provider of the test's own on loopback,
// on either database.
#include <gtest/gtest.h>

#include <functional>

#include "http_util.hpp"
#include "pg_store.hpp"
#include "sqlite_store.hpp"
#include "support/oidc_provider.hpp"
#include "support/postgres.hpp"
#include "support/test_client.hpp"
#include "zembra/service/service.hpp"

namespace zembra::service::testing {
namespace {

// Drives sign-in through an OpenID Connect provider from end to end, with the test playing both
// the app and the browser. A trip opens the sign-in page, chooses the provider, lets the test
// provider authorise and holds the address to return to; coming back finishes it, and polling
// shows what the app learns. Tests change the provider's settings or tamper with the return, then
// look at the page, the poll and the stored accounts. Apart from the log test, each runs on SQLite
// and on PostgreSQL.
constexpr const char* client_id = "zembra-test-client";
// The space, ampersand and equals sign have a meaning in form-encoded data and the colon in Basic
// credentials, so a secret passed on without encoding would reach the provider as another value.
constexpr const char* client_secret = "client secret: 5ecret&=value";
constexpr const char* provider_name = "Example ID";

enum class StoreKind { sqlite, postgresql };

// Becomes part of the generated test names, where gtest accepts only letters, digits and
// underscores.
std::string store_name(StoreKind kind) { return kind == StoreKind::sqlite ? "sqlite" : "postgresql"; }

// A browser's trip from the sign-in page to the provider and the address it is sent back to.
struct Trip {
  std::string id;
  // Its challenge goes to the sign-in page and its verifier is sent with each poll, which ties the
  // two ends of the sign-in together.
  Verifier app;
  SignInBrowser browser;
  Answer choice;                // the answer to choosing the provider on the sign-in page
  std::string provider_cookie;  // given with that answer
  std::string return_target;    // the path and query the provider sends the browser back to
};

// Rebuilds the target with every field of that name given the new value. A name that is absent is
// not added, so the target then keeps its old values. The fields are copied into a vector of pairs
// because the parsed target is const.
std::string with_query_value(const std::string& target, const std::string& name, const std::string& value) {
  const Target parsed = parse_target(target);
  std::vector<std::pair<std::string, std::string>> fields(parsed.query.begin(), parsed.query.end());
  for (auto& [field_name, field_value] : fields) {
    if (field_name == name) field_value = value;
  }
  return parsed.path + "?" + form_body(fields);
}

// Deliberately not derived from ::testing::Test: each fixture below gets that base through
// TestWithParam with its own parameter type, and a second one here would make it ambiguous.
class OidcTest {
 protected:
  void start(StoreKind kind) {
    if (kind == StoreKind::postgresql) {
      const auto cluster = suite_cluster();
      // Skipping returns from start() alone and leaves service_ null and port_ 0. The fixtures'
      // SetUp does nothing after this call, so nothing goes on to use them.
      if (!cluster) GTEST_SKIP() << "No PostgreSQL cluster (ZEMBRA_TEST_POSTGRES)";
      database_.emplace(*cluster);
    }
    Options options;
    options.database = database_ ? std::filesystem::path(database_->url()) : dir_.path() / "service.db";
    options.allowed_origins = {"zembra://app"};
    // Asks the test provider for its issuer, so the provider has to exist before the service is
    // configured.
    options.identity_providers = {
        {.issuer = provider_.issuer(), .client_id = client_id, .client_secret = client_secret, .name = provider_name}};
    service_ = std::make_unique<Service>(options);
    port_ = service_->start();
  }

  // Follows the redirects by hand, one step at a time, and stops short of the return so that a
  // test can alter it first.
  Trip go_to_provider() {
    Trip trip{.id = new_sign_in_id(),
              .app = new_verifier(),
              .browser = {},
              .choice = {},
              .provider_cookie = {},
              .return_target = {}};
    trip.browser = open_sign_in_page(port_, trip.id, trip.app.challenge);
    trip.choice = post_sign_in_form(port_, trip.browser,
                                    {{"sessionId", trip.id}, {"action", "provider"}, {"provider", provider_.issuer()}});
    // A refused choice leaves the cookie and return target empty; the caller inspects trip.choice
    // instead.
    if (trip.choice.result_int() != 303) return trip;
    trip.provider_cookie = cookie_of(trip.choice);
    const std::string back = provider_.authorize(std::string(trip.choice[http::field::location]));
    const std::string service_address = "http://127.0.0.1:" + std::to_string(port_);
    // The prefix must be checked before it is cut off. With port 8080 it is 21 characters long,
    // and what remains starts at the slash of the path. An exception is used because ASSERT needs
    // a void function.
    if (!back.starts_with(service_address)) throw std::runtime_error("sent back elsewhere: " + back);
    trip.return_target = back.substr(service_address.size());
    return trip;
  }

  // Sends the trip's own cookie whatever the target is, so a test can change the address while
  // remaining the same browser.
  Answer come_back(const Trip& trip, const std::string& target) {
    return request(port_, http::verb::get, target, {}, {{"Cookie", trip.provider_cookie}});
  }
  Answer come_back(const Trip& trip) { return come_back(trip, trip.return_target); }

  // The app's side of the sign-in: it knows the id and the verifier but has no browser cookie.
  nlohmann::json poll(const Trip& trip) {
    return json_of(request(port_, http::verb::get, "/api/auth/session/" + trip.id, {},
                           {{"X-Zembra-Verifier", trip.app.verifier}}));
  }

  // Reads the accounts through a separate store opened on the same database, so the tests see what
  // was really stored and not what the service reports.
  std::vector<Account> accounts() {
    if (database_) {
      return PgStore(PgSettings{.url = database_->url(), .connections = 1, .limits = {}, .pool_wait = {}})
          .list_accounts();
    }
    return SqliteStore(dir_.path() / "service.db").list_accounts();
  }

  TempDir dir_;
  std::optional<TestDatabase> database_;
  TestProvider provider_{client_id, client_secret};
  // Declared after the folder, the database and the provider, and therefore destroyed before them:
  // the service is gone before anything it was configured with.
  std::unique_ptr<Service> service_;
  unsigned short port_ = 0;
};

class OidcSignIn : public OidcTest, public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override { start(GetParam()); }
};

TEST_P(OidcSignIn, TheServiceNamesItsProvidersToTheAppAndOnTheSignInPage) {
  const nlohmann::json methods = json_of(get(port_, "/api/auth/methods"));
  EXPECT_EQ(methods.at("ownAccounts"), true);
  // The whole array is compared, so an extra field such as the client id or secret would fail
  // here.
  EXPECT_EQ(methods.at("providers"),
            nlohmann::json::parse(R"([{"id":")" + provider_.issuer() + R"(","name":"Example ID"}])"));

  const Answer page = get(port_, login_target(new_sign_in_id(), new_verifier().challenge));
  EXPECT_NE(page.body().find("Continue with Example ID"), std::string::npos);
  EXPECT_NE(page.body().find("name=\"email\""), std::string::npos);  // the e-mail form stays beside it
}

// One way for a provider's address to meet the accounts: what was registered before, how the
// provider spells the address, and which account must result.
struct Linking {
  const char* name;
  const char* registered;      // an account made with a password first; "" for none
  const char* provider_email;  // as the provider spells it
  const char* algorithm;
  const char* account_email;  // of the account signed in to
};

class OidcLinking : public OidcTest, public ::testing::TestWithParam<std::tuple<StoreKind, Linking>> {
 protected:
  void SetUp() override { start(std::get<0>(GetParam())); }
};

TEST_P(OidcLinking, AVerifiedEMailSignsInToItsAccountOrANewOne) {
  const Linking& row = std::get<1>(GetParam());
  std::string registered_id;
  if (*row.registered) registered_id = sign_in(port_, row.registered, "correct horse battery", true).user.at("id");
  TestProvider::Settings settings;
  settings.email = row.provider_email;
  settings.algorithm = row.algorithm;
  provider_.configure(settings);

  const Trip trip = go_to_provider();
  ASSERT_EQ(trip.choice.result_int(), 303) << trip.choice.body();
  EXPECT_NE(trip.choice[http::field::set_cookie].find("HttpOnly"), std::string::npos);
  const Answer back = come_back(trip);
  ASSERT_EQ(back.result_int(), 200) << back.body();
  // The page must show the account's spelling of the address, not the provider's.
  EXPECT_NE(back.body().find(std::string("signed in as ") + row.account_email), std::string::npos);

  const nlohmann::json success = poll(trip);
  ASSERT_EQ(success.at("status"), "success") << success.dump();
  EXPECT_EQ(success.at("user").at("email"), row.account_email);
  EXPECT_EQ(get(port_, "/api/sync/pull", success.at("accessToken")).result_int(), 200);
  const auto all = accounts();
  // One account in every row: a second one would mean that the provider's spelling was taken for a
  // different person.
  ASSERT_EQ(all.size(), 1u);
  // A linked sign-in has to return the id from the registration. A new account has no earlier id
  // to compare, so its name is checked.
  if (!registered_id.empty())
    EXPECT_EQ(success.at("user").at("id"), registered_id);
  else
    EXPECT_EQ(success.at("user").at("name"), "Ann Example");
}

// Two stores times three rows give six cases, with names such as sqlite_new_account.
INSTANTIATE_TEST_SUITE_P(
    Stores, OidcLinking,
    ::testing::Combine(
        ::testing::Values(StoreKind::sqlite, StoreKind::postgresql),
        ::testing::Values(Linking{"new_account", "", "New.Person@Example.com", "RS256", "new.person@example.com"},
                          Linking{"existing_account_other_case", "ann@example.com", "ANN@Example.COM", "RS256",
                                  "ann@example.com"},
                          // full-width letters: the same address in another Unicode form
                          Linking{"existing_account_other_unicode_form", "ann@example.com",
                                  "\xef\xbd\x81\xef\xbd\x8e\xef\xbd\x8e@example.com", "ES256", "ann@example.com"})),
    [](const auto& info) { return store_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

// Each row starts from default settings and changes what its refusal needs; message is the part of
// the page that must tell the person the reason.
struct Spoiled {
  const char* name;
  std::function<void(TestProvider::Settings&)> spoil;
  const char* message;
};

class OidcRefusal : public OidcTest, public ::testing::TestWithParam<std::tuple<StoreKind, Spoiled>> {
 protected:
  void SetUp() override { start(std::get<0>(GetParam())); }
};

// Each an ID token the service must not accept: the person reads why, nobody is signed in, no
// account is made, and the same browser may try again.
TEST_P(OidcRefusal, AnUnacceptableIdTokenSignsNobodyIn) {
  const Spoiled& row = std::get<1>(GetParam());
  TestProvider::Settings settings;
  row.spoil(settings);
  provider_.configure(settings);

  Trip trip = go_to_provider();
  // Even with the spoiled settings the way to the provider works: the fault lies in the ID token,
  // which plays no part until the browser returns.
  ASSERT_EQ(trip.choice.result_int(), 303) << trip.choice.body();
  const Answer back = come_back(trip);
  EXPECT_EQ(back.result_int(), 403);
  EXPECT_NE(back.body().find(row.message), std::string::npos) << back.body();
  // Pending, not failed: the refusal leaves the sign-in open, which the second half of the test
  // depends on.
  EXPECT_EQ(poll(trip).at("status"), "pending");
  EXPECT_TRUE(accounts().empty());

  // The refusal page carries a form token of its own, and the next post uses it in place of the
  // one from the first page.
  trip.browser.form_token = hidden_field(back.body(), "formToken");
  ASSERT_FALSE(trip.browser.form_token.empty());
  // Back to default settings, so that the second attempt gets an acceptable token.
  provider_.configure({});
  const Answer again = post_sign_in_form(
      port_, trip.browser, {{"sessionId", trip.id}, {"action", "provider"}, {"provider", provider_.issuer()}});
  ASSERT_EQ(again.result_int(), 303);
  // Choosing the provider again hands out a new cookie; come_back() sends whatever the trip holds,
  // so the old one has to be replaced.
  trip.provider_cookie = cookie_of(again);
  const std::string target = provider_.authorize(std::string(again[http::field::location]))
                                 .substr(("http://127.0.0.1:" + std::to_string(port_)).size());
  EXPECT_EQ(come_back(trip, target).result_int(), 200);
  EXPECT_EQ(poll(trip).at("status"), "success");
}

// Two stores times six rows give twelve cases. The signature is tried with the default algorithm
// and with ES256, and a lifetime of -120 seconds makes a token that had expired two minutes before
// it was issued.
INSTANTIATE_TEST_SUITE_P(
    Stores, OidcRefusal,
    ::testing::Combine(
        ::testing::Values(StoreKind::sqlite, StoreKind::postgresql),
        ::testing::Values(
            Spoiled{"wrong_signature", [](auto& s) { s.signed_by_unpublished_key = true; }, "not signed by Example ID"},
            Spoiled{"wrong_signature_es256",
                    [](auto& s) {
                      s.algorithm = "ES256";
                      s.signed_by_unpublished_key = true;
                    },
                    "not signed by Example ID"},
            Spoiled{"wrong_audience", [](auto& s) { s.audience = "another-client"; }, "meant for another application"},
            Spoiled{"expired", [](auto& s) { s.lifetime_s = -120; }, "the token has expired"},
            Spoiled{"nonce_mismatch", [](auto& s) { s.nonce = "a-nonce-of-another-sign-in"; },
                    "does not belong to this sign-in"},
            Spoiled{"email_not_verified", [](auto& s) { s.email_verified = false; },
                    "Example ID has not verified this account"})),
    [](const auto& info) { return store_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

TEST_P(OidcSignIn, TheReturnCountsOnlyWithItsStateFromTheBrowserSentThere) {
  const Trip trip = go_to_provider();
  ASSERT_EQ(trip.choice.result_int(), 303);
  const std::string id = trip.id;
  struct Attempt {
    const char* name;
    std::string target;
    std::string cookie;
  };
  // Each row breaks one half of the check and keeps the other. The first three carry the right
  // cookie with a bad state: the right sign-in id with an unknown secret after the dot, a secret
  // without an id, and an empty value. The last two carry the genuine address with no cookie or an
  // invented one.
  const std::vector<Attempt> attempts{
      {"a state never issued", with_query_value(trip.return_target, "state", id + "." + new_verifier().verifier),
       trip.provider_cookie},
      {"a state without its sign-in", with_query_value(trip.return_target, "state", new_verifier().verifier),
       trip.provider_cookie},
      {"no state", with_query_value(trip.return_target, "state", ""), trip.provider_cookie},
      {"another browser (no cookie)", trip.return_target, ""},
      {"another browser (a made-up cookie)", trip.return_target, "zembra_provider=" + new_verifier().verifier},
  };
  for (const Attempt& attempt : attempts) {
    // Calls request() directly because come_back() would send the trip's genuine cookie.
    const Answer refused = request(port_, http::verb::get, attempt.target, {}, {{"Cookie", attempt.cookie}});
    EXPECT_EQ(refused.result_int(), 410) << attempt.name;
    EXPECT_NE(refused.body().find("Sign-in unavailable"), std::string::npos) << attempt.name;
    // Polled after every attempt, so a failure names the attempt that changed the sign-in.
    EXPECT_EQ(poll(trip).at("status"), "pending") << attempt.name;
  }
  EXPECT_TRUE(accounts().empty());

  // The refusals spent nothing: the browser sent there still finishes.
  EXPECT_EQ(come_back(trip).result_int(), 200);
  EXPECT_EQ(poll(trip).at("status"), "success");
}

// Two separate guards are tested: the service refuses a state it has already seen used, with 410,
// and the provider refuses a code it has already exchanged, which the service reports as 403.
TEST_P(OidcSignIn, AReturnOrACodeUsedTwiceSignsNobodyIn) {
  const Trip first = go_to_provider();
  ASSERT_EQ(come_back(first).result_int(), 200);
  ASSERT_EQ(poll(first).at("status"), "success");

  const Answer replayed = come_back(first);
  EXPECT_EQ(replayed.result_int(), 410);
  EXPECT_NE(replayed.body().find("already used"), std::string::npos);

  // The first trip's code brought back on a second sign-in's own state: the provider spent it.
  const Trip second = go_to_provider();
  const std::string code = parse_target(first.return_target).query.at("code");
  // The second trip's state and cookie are genuine, so the request passes the service's own check
  // and the old code gets as far as the provider.
  const Answer stale = come_back(second, with_query_value(second.return_target, "code", code));
  EXPECT_EQ(stale.result_int(), 403);
  EXPECT_NE(stale.body().find("refused the sign-in (invalid_grant)"), std::string::npos) << stale.body();
  EXPECT_EQ(poll(second).at("status"), "pending");
  // The one account is the one made by the first trip.
  EXPECT_EQ(accounts().size(), 1u);
}

// The service keeps the issuer's keys; a token naming a key it does not hold makes it read them again.
TEST_P(OidcSignIn, AKeyTheIssuerAddedLaterIsFetchedWhenATokenNamesIt) {
  // This first sign-in makes the service load the issuer's keys. Without it, the later fetch would
  // be the first one and would show nothing about reading them again.
  ASSERT_EQ(come_back(go_to_provider()).result_int(), 200);
  TestProvider::Settings settings;
  settings.rotated_key = true;
  provider_.configure(settings);
  const Trip trip = go_to_provider();
  const Answer back = come_back(trip);
  EXPECT_EQ(back.result_int(), 200) << back.body();
  EXPECT_EQ(poll(trip).at("status"), "success");
}

// OpenID Connect Discovery requires the issuer in the document to equal the one it was fetched
// for. The mismatch shows as soon as the provider is chosen, so go_to_provider() returns early,
// without a cookie or a return target.
TEST_P(OidcSignIn, AProviderWhoseDiscoveryNamesAnotherIssuerIsNotUsed) {
  TestProvider::Settings settings;
  settings.advertised_issuer = "https://issuer.example.com";
  provider_.configure(settings);
  const Trip trip = go_to_provider();
  EXPECT_EQ(trip.choice.result_int(), 502);
  // No redirect may be given, or the browser would be sent on to a provider the service has just
  // rejected.
  EXPECT_TRUE(trip.choice[http::field::location].empty());
  EXPECT_NE(trip.choice.body().find("names another issuer"), std::string::npos) << trip.choice.body();
  EXPECT_FALSE(hidden_field(trip.choice.body(), "formToken").empty());  // the form is shown again
  EXPECT_EQ(poll(trip).at("status"), "pending");
}

// The return's address lands in the request log: its code and state are one-time secrets, and
// some providers' codes are short.
TEST(OidcLog, TheProvidersCodeAndStateStayOutOfTheLog) {
  const std::string code = "Xk3f9Q";
  const std::string state_secret = "Hq2_5iLd8hDcGuLnKsMr8200176383tzdppvEMJTmyd";
  const std::string logged = redacted_target("/api/auth/oidc/callback?code=" + code + "&state=d_k3j9x2m1lq5c8z." +
                                             state_secret + "&scope=openid");
  EXPECT_EQ(logged.find(code), std::string::npos) << logged;
  EXPECT_EQ(logged.find(state_secret), std::string::npos) << logged;
  // The path and the question mark must survive, so the log still shows which request it was.
  EXPECT_NE(logged.find("/api/auth/oidc/callback?"), std::string::npos) << logged;
}

// Runs the five OidcSignIn tests once on each store, ten runs in all. gtest allows this to stand
// after the tests it instantiates.
INSTANTIATE_TEST_SUITE_P(Stores, OidcSignIn, ::testing::Values(StoreKind::sqlite, StoreKind::postgresql),
                         [](const auto& info) { return store_name(info.param); });

}  // namespace
}  // namespace zembra::service::testing
