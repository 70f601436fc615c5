#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zembra::service {

// An OpenID Connect provider people may sign in with, beside the service's own accounts.
struct IdentityProvider {
  std::string issuer;  // https; http only for an issuer on a loopback address
  std::string client_id;
  std::string client_secret;  // empty: a public client, which PKCE alone protects
  std::string name;           // shown on the sign-in page; default: the issuer's host
};

struct Options {
  std::string address = "127.0.0.1";
  unsigned short port = 0;  // 0: the OS picks
  // A SQLite file, created if missing, or a postgresql:// URL, for several instances sharing
  // one database; either schema is created or migrated at start.
  std::filesystem::path database;
  std::size_t database_connections = 16;     // PostgreSQL: the most this instance holds open
  std::filesystem::path update_manifest;     // empty: no update is ever offered
  std::filesystem::path releases;            // installers served at /releases/NAME; empty: none
  std::vector<std::string> allowed_origins;  // CORS
  std::chrono::seconds access_token_lifetime{3600};
  std::vector<IdentityProvider> identity_providers;
  // The service's address as browsers reach it (scheme://host[:port]), to which providers send
  // them back; empty: taken from the Host of the browser's request, over http.
  std::string public_url;
  std::size_t body_limit = 64 * 1024 * 1024;         // of a push; other bodies are small
  std::size_t body_memory_limit = 64 * 1024 * 1024;  // bodies being read at once, all connections
  std::size_t max_records_per_push = 1'000'000;      // far beyond any real history
  std::size_t max_connections_per_address = 256;
  std::size_t max_idle_connections_per_address = 64;
  // Live channels one client address may open at once, then per second: a socket closed for
  // flooding cannot come straight back, while a device reconnecting after a drop never waits.
  std::size_t live_channel_opens_burst = 60;
  double live_channel_opens_per_second = 1;
};

// The account and sync service: HTTP and WebSocket on its own threads.
class Service {
 public:
  explicit Service(Options options);  // opens/migrates the database; throws std::runtime_error
  ~Service();                         // stops if running
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  unsigned short start();  // binds, serves on its own threads, returns the bound port
  void stop();             // closes sockets, joins threads

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zembra::service
