#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zembra::service::testing {

// A small OpenID Connect provider on loopback: discovery, its key set, an authorization endpoint
// that consents at once, and a token endpoint that checks the client, the redirect address and the
// PKCE verifier, spends each code once and hands out signed ID tokens. `Settings` spoil one thing
// at a time.
class TestProvider {
 public:
  struct Settings {
    std::string email = "ann@example.com";
    bool email_verified = true;
    std::string name = "Ann Example";
    std::string algorithm = "RS256";         // or ES256
    bool signed_by_unpublished_key = false;  // a key of the right kind and id the provider never published
    bool rotated_key = false;                // RS256 with a second key, published beside the first under its own id
    std::string audience;                    // empty: the client id
    std::int64_t lifetime_s = 300;           // of the ID token, counted from now
    std::string nonce;                       // empty: the one the authorization request carried
    std::string advertised_issuer;           // in discovery; empty: the provider's own address
  };

  TestProvider(std::string client_id, std::string client_secret);
  ~TestProvider();
  TestProvider(const TestProvider&) = delete;
  TestProvider& operator=(const TestProvider&) = delete;

  std::string issuer() const;  // http://127.0.0.1:PORT
  void configure(const Settings& settings);

  // Opens the authorization address as a browser would and answers where the provider sends it
  // back (the redirect's Location); throws when the provider refuses.
  std::string authorize(const std::string& authorization_url);

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

}  // namespace zembra::service::testing
