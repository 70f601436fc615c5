/*
 * Gives tests throwaway PostgreSQL databases and clusters. A cluster is known by its socket
 * folder, which is read from a file in the cluster's directory and turned into connection
 * addresses. A TestDatabase creates and drops its database over a short administrative connection,
 * so its cluster must be running when it is built. A PrivateCluster drives a shell script to
 * start, pause, resume and remove a cluster in its own temporary folder.
 */
#include "postgres.hpp"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace zembra::service::testing {
namespace {

std::string read_socket_folder(const std::filesystem::path& dir) {
  std::ifstream file(dir / "host");
  std::string folder;
  if (!std::getline(file, folder) || folder.empty()) {
    throw std::runtime_error("No PostgreSQL cluster was started in " + dir.string());
  }
  return folder;
}

// Connects to the "postgres" database because a database cannot be dropped over a connection to
// itself. Only a statement that returns no rows counts as done.
void administer(const std::string& cluster, const std::string& sql) {
  PGconn* connection = PQconnectdb(database_url(cluster, "postgres").c_str());
  if (PQstatus(connection) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the message together with the connection.
    const std::string message = PQerrorMessage(connection);
    PQfinish(connection);
    throw std::runtime_error("Cannot reach the test cluster: " + message);
  }
  PGresult* result = PQexec(connection, sql.c_str());
  const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
  const std::string message = PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(connection);
  if (!done) throw std::runtime_error(sql + ": " + message);
}

}  // namespace

std::optional<std::string> suite_cluster() {
  const char* dir = std::getenv("ZEMBRA_TEST_POSTGRES");
  if (!dir || !*dir) return std::nullopt;
  return read_socket_folder(dir);  // named but missing: the suite's cluster failed to start
}

std::string database_url(const std::string& cluster, const std::string& database) {
  return "postgresql:///" + database + "?host=" + cluster + "&user=zembra";
}

TestDatabase::TestDatabase(std::string cluster) : cluster_(std::move(cluster)) {
  // The counter separates databases within one process and the process id separates test programs
  // running side by side on the same cluster.
  static std::atomic<unsigned> made{0};
  name_ = "zembra_test_" + std::to_string(getpid()) + "_" + std::to_string(++made) + "_" +
          std::to_string(std::random_device{}() % 100000);
  administer(cluster_, "CREATE DATABASE " + name_ + " ENCODING 'UTF8'");
  url_ = database_url(cluster_, name_);
}

TestDatabase::~TestDatabase() {
  try {
    // FORCE ends sessions that are still connected; without it they would make the drop fail.
    administer(cluster_, "DROP DATABASE " + name_ + " WITH (FORCE)");
  } catch (const std::exception&) {
    // A test that stopped the server leaves its database to the cluster's removal.
  }
}

PrivateCluster::PrivateCluster() {
  run("start");
  socket_folder_ = read_socket_folder(dir_.path());
}

PrivateCluster::~PrivateCluster() {
  try {
    run("remove");
  } catch (const std::exception&) {
  }
}

void PrivateCluster::pause() { run("pause"); }
void PrivateCluster::resume() { run("resume"); }

void PrivateCluster::run(const std::string& command) {
  const std::string line =
      std::string("bash '") + ZEMBRA_POSTGRES_CLUSTER_SCRIPT + "' " + command + " '" + dir_.path().string() + "'";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("Failed: " + line);
}

}  // namespace zembra::service::testing
