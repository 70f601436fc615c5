#pragma once

#include <optional>
#include <string>

#include "test_client.hpp"

namespace zembra::service::testing {

// The socket folder of the suite's PostgreSQL cluster, which CTest starts (postgres_cluster.sh)
// and names in ZEMBRA_TEST_POSTGRES; none when the tests run without one.
std::optional<std::string> suite_cluster();

std::string database_url(const std::string& cluster, const std::string& database);

// A fresh database on a cluster, dropped with everything in it afterwards.
class TestDatabase {
 public:
  explicit TestDatabase(std::string cluster);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  const std::string& url() const { return url_; }

 private:
  std::string cluster_;
  std::string name_;
  std::string url_;
};

// A cluster of the test's own, for a test that stops and starts the server.
class PrivateCluster {
 public:
  PrivateCluster();
  ~PrivateCluster();
  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;
  const std::string& socket_folder() const { return socket_folder_; }
  void pause();  // the server stops; its data stays
  void resume();

 private:
  void run(const std::string& command);
  TempDir dir_;
  std::string socket_folder_;
};

}  // namespace zembra::service::testing
