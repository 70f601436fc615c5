/*
 * Runs a small OpenID Connect provider on a loopback port, so sign-in code can be tested against
 * real HTTP, PKCE and signed ID tokens. One background thread answers the requests in turn:
 * /authorize stores a grant under a new code, and /token checks and spends that grant before it
 * signs an ID token with the keys that /jwks describes. The settings given to configure() bend
 * single answers, such as the audience, the nonce or the signing key, so that a test can see how a
 * client reacts. The settings and grants are shared between the test's thread and the server
 * thread under one mutex.
 */
#include "support/oidc_provider.hpp"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sodium.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "http_util.hpp"
#include "support/test_client.hpp"

namespace zembra::service::testing {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

std::string base64url(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length counts the closing NUL, so the text is cut there: 32 bytes need a buffer of
  // 44 and give 43 characters.
  text.resize(text.find('\0'));
  return text;
}

// Returns the 32 raw bytes, not hex, because the PKCE comparison encodes them as base64url itself.
std::string sha256(std::string_view text) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// OpenSSL allocates the number because the pointer starts as null, so it must be freed here. The
// bytes are big-endian without leading zeros, as a JWK wants them: the exponent 65537 gives 01 00
// 01, which encodes to "AQAB".
std::string bn_param(EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  EVP_PKEY_get_bn_param(key, name, &number);
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(number)), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(number);
  return bytes;
}

// Made once per test run; tokens signed with `unpublished_rsa` carry the published key's id, unless
// the provider rotated to it (then it is published as "rsa-2").
struct Keys {
  Key rsa{EVP_RSA_gen(2048)};
  Key unpublished_rsa{EVP_RSA_gen(2048)};
  Key ec{EVP_EC_gen("P-256")};
  Key unpublished_ec{EVP_EC_gen("P-256")};

  static nlohmann::json rsa_jwk(EVP_PKEY* key, const char* id) {
    return {{"kty", "RSA"},
            {"kid", id},
            {"use", "sig"},
            {"alg", "RS256"},
            {"n", base64url(bn_param(key, OSSL_PKEY_PARAM_RSA_N))},
            {"e", base64url(bn_param(key, OSSL_PKEY_PARAM_RSA_E))}};
  }

  nlohmann::json published(bool rotated) const {
    // An uncompressed P-256 point is 65 bytes: one marker byte, then x and y with 32 bytes each.
    unsigned char point[65];
    std::size_t length = 0;
    EVP_PKEY_get_octet_string_param(ec.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length);
    const std::string raw(reinterpret_cast<char*>(point) + 1, 64);  // after the uncompressed-point marker
    // The list holds objects rather than name and value pairs, so nlohmann makes it an array, as
    // "keys" must be.
    nlohmann::json listed{rsa_jwk(rsa.get(), "rsa-1"),
                          {{"kty", "EC"},
                           {"kid", "ec-1"},
                           {"use", "sig"},
                           {"crv", "P-256"},
                           {"x", base64url(raw.substr(0, 32))},
                           {"y", base64url(raw.substr(32))}}};
    // The old key stays listed beside the new one, so a client can still find rsa-1 after the
    // rotation.
    if (rotated) listed.push_back(rsa_jwk(unpublished_rsa.get(), "rsa-2"));
    return {{"keys", std::move(listed)}};
  }
};

// Built on the first call and shared by all providers in the process. The server's constructor
// makes that call, so the slow RSA generation is over before a request can arrive.
const Keys& keys() {
  static const Keys made;
  return made;
}

std::string sign(EVP_PKEY* key, std::string_view data, bool raw_ecdsa) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::size_t length = 0;
  EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
  // Without an output buffer this call only reports the largest possible size. The second call
  // signs and sets the real length, which can be shorter for ECDSA because DER drops leading
  // zeros; hence the later resize.
  EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::string signature(length, '\0');
  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                 reinterpret_cast<const unsigned char*>(data.data()), data.size());
  EVP_MD_CTX_free(context);
  signature.resize(length);
  if (!raw_ecdsa) return signature;
  // JWS wants r and s as two 32-byte numbers side by side, not DER.
  const auto* der = reinterpret_cast<const unsigned char*>(signature.data());
  ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(signature.size()));
  std::string raw(64, '\0');
  // Padding to 32 bytes keeps s at offset 32 even when r is a shorter number.
  BN_bn2binpad(ECDSA_SIG_get0_r(parsed), reinterpret_cast<unsigned char*>(raw.data()), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(parsed), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
  ECDSA_SIG_free(parsed);
  return raw;
}

// What /authorize learned about a sign-in and /token must check or repeat. A spent grant stays in
// the map, so a reused code is refused.
struct Grant {
  std::string redirect_uri;
  std::string challenge;
  std::string nonce;
  bool spent = false;
};

using Request = beast::http::request<beast::http::string_body>;
using Response = beast::http::response<beast::http::string_body>;

Response answer(beast::http::status status, const nlohmann::json& body) {
  Response response{status, 11};
  response.set(beast::http::field::content_type, "application/json");
  response.body() = body.dump();
  return response;
}

}  // namespace

class TestProvider::Server {
 public:
  // The order matters: port 0 lets the system choose a free port, which the issuer can name only
  // after the bind. The thread starts last because it uses everything set up before it, and
  // connections made before it runs wait in the listen queue.
  Server(std::string client_id, std::string client_secret)
      : client_id_(std::move(client_id)), client_secret_(std::move(client_secret)) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    keys();
    acceptor_.open(tcp::v4());
    acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    issuer_ = "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    thread_ = std::thread([this] { serve(); });
  }

  ~Server() {
    // The flag must be set before the connection is made. The thread blocks in accept, so this
    // connection wakes it, and it then sees the flag and leaves its loop; without it the join
    // could wait forever.
    stopping_ = true;
    tcp::socket wake(io_);
    boost::system::error_code ignored;
    wake.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }

  const std::string& issuer() const { return issuer_; }

  void configure(const Settings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
  }

 private:
  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      boost::system::error_code error;
      acceptor_.accept(socket, error);
      // Goes back to the loop condition, which ends the thread when stopping and otherwise tries
      // the next accept.
      if (error || stopping_) continue;
      try {
        beast::flat_buffer buffer;
        Request request;
        beast::http::read(socket, buffer, request);
        Response response = handle(request);
        // Each connection carries one request, so the client is told not to reuse it.
        response.keep_alive(false);
        response.prepare_payload();
        beast::http::write(socket, response);
      } catch (const std::exception&) {
        // a client that went away; the next one is served
      }
    }
  }

  Response handle(const Request& request) {
    // Held for the whole request, so configure() cannot change the settings halfway through an
    // answer. The methods called from here rely on this lock and must not take it again, as the
    // mutex is not recursive.
    std::lock_guard lock(mutex_);
    const Target target = parse_target(request.target());
    if (target.path == "/.well-known/openid-configuration") {
      // A different advertised issuer changes only this document; ID tokens keep the real address
      // in "iss", so the two disagree.
      return answer(beast::http::status::ok,
                    {{"issuer", settings_.advertised_issuer.empty() ? issuer_ : settings_.advertised_issuer},
                     {"authorization_endpoint", issuer_ + "/authorize"},
                     {"token_endpoint", issuer_ + "/token"},
                     {"jwks_uri", issuer_ + "/jwks"},
                     {"code_challenge_methods_supported", {"S256"}},
                     {"token_endpoint_auth_methods_supported", {"client_secret_basic"}}});
    }
    if (target.path == "/jwks") return answer(beast::http::status::ok, keys().published(settings_.rotated_key));
    if (target.path == "/authorize") return authorize(target.query);
    if (target.path == "/token" && request.method() == beast::http::verb::post) return token(request);
    return answer(beast::http::status::not_found, {{"error", "not_found"}});
  }

  Response authorize(const Fields& query) {
    // A missing field reads as empty, so the checks below treat absent and empty alike.
    const auto value = [&](const char* name) {
      const auto found = query.find(name);
      return found == query.end() ? std::string() : found->second;
    };
    if (value("client_id") != client_id_ || value("response_type") != "code" ||
        value("code_challenge_method") != "S256" || value("code_challenge").empty() || value("state").empty()) {
      return answer(beast::http::status::bad_request, {{"error", "invalid_request"}});
    }
    const std::string code = "code-" + std::to_string(++codes_made_);
    // The redirect address, challenge and nonce are kept because the token request arrives
    // separately and brings only the code to find them by.
    grants_[code] = {.redirect_uri = value("redirect_uri"),
                     .challenge = value("code_challenge"),
                     .nonce = value("nonce"),
                     .spent = false};
    Response response{beast::http::status::found, 11};
    response.set(beast::http::field::location,
                 value("redirect_uri") + "?" + form_body({{"code", code}, {"state", value("state")}}));
    return response;
  }

  // HTTP Basic with the id and secret form-encoded first, as OAuth 2.0 asks.
  bool client_authenticated(std::string_view header) const {
    constexpr std::string_view scheme = "Basic ";
    if (!header.starts_with(scheme)) return false;
    const std::string_view encoded = header.substr(scheme.size());
    // Decoded text is never longer than its base64 form, so this size is enough: "aWQ6cw==" has 8
    // characters and gives the 4 bytes "id:s".
    std::string pair(encoded.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(pair.data()), pair.size(), encoded.data(), encoded.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
      return false;
    }
    pair.resize(length);
    // The first colon is the separator, since form encoding turns a colon inside the id or secret
    // into %3A.
    const auto colon = pair.find(':');
    if (colon == std::string::npos) return false;
    // Putting the halves into a form body lets parse_form undo their encoding; "id:s" becomes
    // "id=id&secret=s".
    const Fields decoded = parse_form("id=" + pair.substr(0, colon) + "&secret=" + pair.substr(colon + 1));
    return decoded.at("id") == client_id_ && decoded.at("secret") == client_secret_;
  }

  Response token(const Request& request) {
    // Checked before the grant is looked up, so a caller with wrong credentials does not use up
    // the code.
    if (!client_authenticated(request[beast::http::field::authorization])) {
      return answer(beast::http::status::unauthorized, {{"error", "invalid_client"}});
    }
    const Fields form = parse_form(request.body());
    const auto field = [&](const char* name) {
      const auto found = form.find(name);
      return found == form.end() ? std::string() : found->second;
    };
    const auto grant = grants_.find(field("code"));
    // The test for a missing grant must come before the one that reads its spent flag.
    if (field("grant_type") != "authorization_code" || grant == grants_.end() || grant->second.spent) {
      return answer(beast::http::status::bad_request, {{"error", "invalid_grant"}});
    }
    grant->second.spent = true;  // a code counts once, whatever happens next
    // The PKCE check: hashing the verifier must give the challenge sent to /authorize, which ties
    // both requests to the same client.
    if (grant->second.redirect_uri != field("redirect_uri") ||
        base64url(sha256(field("code_verifier"))) != grant->second.challenge) {
      return answer(beast::http::status::bad_request, {{"error", "invalid_grant"}});
    }
    return answer(
        beast::http::status::ok,
        {{"access_token", "provider-access"}, {"token_type", "Bearer"}, {"id_token", id_token(grant->second)}});
  }

  std::string id_token(const Grant& grant) const {
    const bool ec = settings_.algorithm == "ES256";
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // An unpublished signing key does not change the id named here, so a client finds a published
    // key and fails on the signature, not on the lookup. Rotation affects RSA only.
    const char* key_id = ec ? "ec-1" : settings_.rotated_key ? "rsa-2" : "rsa-1";
    const nlohmann::json header{{"alg", settings_.algorithm}, {"kid", key_id}, {"typ", "JWT"}};
    // Empty audience and nonce settings mean the correct values. The expiry counts from now:
    // issued at 1000 with a lifetime of 300, the token ends at 1300.
    const nlohmann::json claims{{"iss", issuer_},
                                {"sub", "person-1"},
                                {"aud", settings_.audience.empty() ? client_id_ : settings_.audience},
                                {"iat", now},
                                {"exp", now + settings_.lifetime_s},
                                {"nonce", settings_.nonce.empty() ? grant.nonce : settings_.nonce},
                                {"email", settings_.email},
                                {"email_verified", settings_.email_verified},
                                {"name", settings_.name}};
    // The signature covers this exact encoded text, so it is built once and used for both signing
    // and the result.
    const std::string signed_part = base64url(header.dump()) + "." + base64url(claims.dump());
    // Rotation and the unpublished setting choose the same RSA key. With rotation on, that key is
    // published as rsa-2, so an RSA token verifies even if both are set; a failing RSA signature
    // needs rotation off.
    EVP_PKEY* key =
        ec ? (settings_.signed_by_unpublished_key ? keys().unpublished_ec : keys().ec).get()
           : (settings_.signed_by_unpublished_key || settings_.rotated_key ? keys().unpublished_rsa : keys().rsa).get();
    return signed_part + "." + base64url(sign(key, signed_part, ec));
  }

  const std::string client_id_;
  const std::string client_secret_;
  net::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::string issuer_;
  // Atomic because the destructor sets it on one thread while the server thread reads it without
  // the mutex.
  std::atomic<bool> stopping_ = false;
  // Guards the settings, the grants and the code counter.
  std::mutex mutex_;
  Settings settings_;
  std::map<std::string, Grant> grants_;
  int codes_made_ = 0;
  std::thread thread_;
};

TestProvider::TestProvider(std::string client_id, std::string client_secret)
    : server_(std::make_unique<Server>(std::move(client_id), std::move(client_secret))) {}
// Defined here because destroying the unique_ptr needs the complete Server type, which only this
// source file has.
TestProvider::~TestProvider() = default;

std::string TestProvider::issuer() const { return server_->issuer(); }
void TestProvider::configure(const Settings& settings) { server_->configure(settings); }

// Stands in for the browser: requests the authorization address and returns the redirect target
// without following it, so the caller can deliver the code and state itself.
std::string TestProvider::authorize(const std::string& authorization_url) {
  const std::string prefix = issuer() + "/";
  if (!authorization_url.starts_with(prefix)) throw std::runtime_error("not this provider: " + authorization_url);
  const unsigned short port = static_cast<unsigned short>(std::stoi(issuer().substr(issuer().rfind(':') + 1)));
  const Answer redirect = request(port, http::verb::get, authorization_url.substr(prefix.size() - 1));
  if (redirect.result_int() != 302) throw std::runtime_error("authorization refused: " + redirect.body());
  return std::string(redirect[http::field::location]);
}

}  // namespace zembra::service::testing
