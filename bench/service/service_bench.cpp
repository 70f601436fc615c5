// Service benchmark: full push plus pull of a large account at several client counts, and
// the time a change notice takes to reach 1 000 open live-channel sockets.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>  // before asio: Boost 1.74 uses std::exchange without including it
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "support/sync_fixtures.hpp"
#include "support/test_client.hpp"
#include "zembra/service/service.hpp"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using zembra::service::testing::AccountSize;

const AccountSize bench_account{.transactions = 10'000,
                                .categories = 200,
                                .goals = 50,
                                .planned_expenses = 20,
                                .activity_logs = 20'000};

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// One keep-alive connection, as the app's fetch reuses its connection.
class Client {
 public:
  explicit Client(unsigned short port) : stream_(io_), port_(port) {
    stream_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  }

  unsigned send(http::verb method, const std::string& target, const std::string& token, const std::string& body) {
    http::request<http::string_body> request{method, target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    request.set(http::field::authorization, "Bearer " + token);
    if (!body.empty()) request.set(http::field::content_type, "application/json");
    request.body() = body;
    request.prepare_payload();
    http::write(stream_, request);
    http::response_parser<http::string_body> parser;
    parser.body_limit(1024 * 1024 * 1024);
    http::read(stream_, buffer_, parser);
    return parser.get().result_int();
  }

 private:
  net::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  unsigned short port_;
};

struct Samples {
  std::vector<double> push_ms, pull_ms, pair_ms;
};

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

void measure_client(unsigned short port, const std::string& token, const std::string& body, std::size_t pairs,
                    Samples& samples, std::atomic<bool>& failed) {
  Client client(port);
  for (std::size_t i = 0; i < pairs; ++i) {
    const auto before_push = Clock::now();
    const unsigned pushed = client.send(http::verb::post, "/api/sync/push", token, body);
    const auto before_pull = Clock::now();
    const unsigned pulled = client.send(http::verb::get, "/api/sync/pull", token, {});
    const auto done = Clock::now();
    if (pushed != 200 || pulled != 200) failed = true;
    samples.push_ms.push_back(ms(before_pull - before_push));
    samples.pull_ms.push_back(ms(done - before_pull));
    samples.pair_ms.push_back(ms(done - before_push));
  }
}

void run_clients(unsigned short port, const std::vector<std::string>& tokens, std::size_t pairs_each) {
  const std::size_t clients = tokens.size();
  std::vector<Samples> samples(clients);
  std::vector<std::thread> threads;
  std::atomic<bool> failed = false;
  // Built beforehand so that the clients spend the measured time sending, not building JSON.
  const std::string body = zembra::service::testing::full_push_body(now_ms(), bench_account).dump();
  const auto started = Clock::now();
  for (std::size_t c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      try {
        measure_client(port, tokens[c], body, pairs_each, samples[c], failed);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "client %zu failed: %s\n", c, failure.what());
        failed = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  Samples all;
  for (const auto& one : samples) {
    all.push_ms.insert(all.push_ms.end(), one.push_ms.begin(), one.push_ms.end());
    all.pull_ms.insert(all.pull_ms.end(), one.pull_ms.begin(), one.pull_ms.end());
    all.pair_ms.insert(all.pair_ms.end(), one.pair_ms.begin(), one.pair_ms.end());
  }
  const double pairs = static_cast<double>(all.pair_ms.size());
  std::printf("%7zu %8.0f %9.2f %9.2f | %8.0f %8.0f | %8.0f %8.0f | %8.0f %8.0f%s\n", clients, pairs,
              2 * pairs / seconds, pairs / seconds, percentile(all.push_ms, 0.5), percentile(all.push_ms, 0.99),
              percentile(all.pull_ms, 0.5), percentile(all.pull_ms, 0.99), percentile(all.pair_ms, 0.5),
              percentile(all.pair_ms, 0.99), failed ? "  (some requests failed)" : "");
}

// 1 000 sockets of one account; a changed push; the time until the last one heard the notice.
void fan_out(unsigned short port, const std::string& token, std::size_t sockets) {
  net::io_context io;
  std::vector<std::unique_ptr<beast::websocket::stream<tcp::socket>>> streams;
  std::vector<beast::flat_buffer> buffers(sockets);
  for (std::size_t i = 0; i < sockets; ++i) {
    auto ws = std::make_unique<beast::websocket::stream<tcp::socket>>(io);
    ws->next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws->handshake("127.0.0.1:" + std::to_string(port), "/api/sync/ws?token=" + token);
    streams.push_back(std::move(ws));
  }
  std::size_t heard = 0;
  Clock::time_point last_heard;
  for (std::size_t i = 0; i < sockets; ++i) {
    streams[i]->async_read(buffers[i], [&](beast::error_code error, std::size_t) {
      if (!error) ++heard;
      last_heard = Clock::now();
    });
  }
  nlohmann::json body = {{"transactions", {{{"id", "tx-1700000099999-zzzzz"}, {"profileId", "default"},
                                            {"type", "expense"}, {"amount", now_ms() % 1000}, {"date", "2024-03-01"},
                                            {"updatedAt", now_ms()}}}}};
  Client pusher(port);
  const auto started = Clock::now();
  std::thread push([&] { pusher.send(http::verb::post, "/api/sync/push", token, body.dump()); });
  const auto answered = [&] {
    push.join();
    return Clock::now();
  };
  io.run();
  const auto push_answered = answered();
  std::printf("notice fan-out: %zu of %zu sockets heard SYNC_UPDATE; last one %.1f ms after the push began "
              "(push answered after %.1f ms)\n",
              heard, sockets, ms(last_heard - started), ms(push_answered - started));
}

std::string machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown CPU";
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::ifstream os_release("/etc/os-release");
  std::string os = "unknown OS";
  while (std::getline(os_release, line)) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) os = line.substr(13, line.size() - 14);
  }
  return std::to_string(std::thread::hardware_concurrency()) + " cores, " + model + ", " + os;
}

void raise_file_limit(std::size_t needed) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < needed) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, needed);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  getrlimit(RLIMIT_NOFILE, &limit);
  std::printf("open-file limit: %llu\n", static_cast<unsigned long long>(limit.rlim_cur));
}

}  // namespace

int main() {
  using namespace zembra::service;
  raise_file_limit(4096);
  testing::TempDir dir;
  Options options;
  options.database = dir.path() / "bench.db";
  Service service(options);
  const unsigned short port = service.start();

  std::printf("machine: %s\n", machine().c_str());
  const std::string body = testing::full_push_body(now_ms(), bench_account).dump();
  std::printf("account: %zu transactions, %zu categories, %zu goals, %zu planned, %zu journal entries; "
              "push body %.1f MB\n",
              bench_account.transactions, bench_account.categories, bench_account.goals,
              bench_account.planned_expenses, bench_account.activity_logs, static_cast<double>(body.size()) / 1e6);

  constexpr std::size_t max_clients = 64;
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < max_clients; ++i) {
    const auto account = testing::sign_in(port, "bench" + std::to_string(i) + "@example.com", "bench password", true);
    tokens.push_back(account.access_token);
    Client(port).send(http::verb::post, "/api/sync/push", account.access_token, body);  // the account's first push
  }

  std::printf("\nfull push + pull per client, each client its own account (latencies in ms)\n");
  std::printf("%7s %8s %9s %9s | %8s %8s | %8s %8s | %8s %8s\n", "clients", "pairs", "req/s", "pairs/s", "push p50",
              "push p99", "pull p50", "pull p99", "pair p50", "pair p99");
  for (const auto& [clients, pairs_each] : {std::pair<std::size_t, std::size_t>{1, 20}, {8, 5}, {64, 2}}) {
    run_clients(port, std::vector<std::string>(tokens.begin(), tokens.begin() + static_cast<long>(clients)),
                pairs_each);
  }

  std::printf("\n");
  fan_out(port, tokens.front(), 1000);
  service.stop();
  return 0;
}
