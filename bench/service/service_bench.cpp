// Service benchmark: 64 clients adding one transaction a second to their own large account;
// the time from one device's push to another device's pull after the live notice; notice
// fan-out to 1 000 sockets; and a normal client's pull while the service is under attack.
// With --instances, the steady load and the notice instead, on one instance on SQLite against
// two instances sharing one PostgreSQL database.
#include <sys/resource.h>

#include <algorithm>
#include <utility>  // before asio: Boost 1.74 uses std::exchange without including it
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <latch>
#include <thread>

#include "support/postgres.hpp"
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

// The size of every benchmark account. The printed account line reads these fields, but the
// heading before the overload runs spells out "10k account" itself, so change the two together.
const AccountSize large_account{
    .transactions = 10'000, .categories = 200, .goals = 50, .planned_expenses = 20, .activity_logs = 0};

// Wall-clock time, because the value goes into record ids and timestamps. Durations are taken from
// the steady Clock instead, which a clock adjustment can't move.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Keeps the fraction: 1500 microseconds become 1.5, where a cast to whole milliseconds would give
// 1.
double ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Picks a measured value by nearest rank, without interpolating; `fraction` must lie between 0 and
// 1. The list is taken by value because it is sorted here. With 20 values, 0.5 gives index 0.5 *
// 19 + 0.5 = 10, the eleventh smallest, and 0.99 gives 19.31, cut to 19, the largest. So p99 of a
// short run is simply its slowest sample. An empty list gives 0.
double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// One keep-alive connection from its own loopback address, as one device.
class Client {
 public:
  // Opens and binds the socket by hand before connecting, so that the service sees `from` as the
  // peer address. Linux accepts any 127.x.x.x address as a local one without setup. Port 0 lets
  // the system choose a free source port. Throws if the address can't be bound or nothing listens
  // on `port`.
  Client(unsigned short port, const std::string& from = "127.0.0.1") : stream_(io_), port_(port) {
    stream_.socket().open(tcp::v4());
    stream_.socket().bind(tcp::endpoint(net::ip::make_address(from), 0));
    stream_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  }

  // Sends one request and blocks until its whole answer is read. An HTTP error status comes back
  // as a normal response, so callers that care must check result_int(); only transport and parse
  // errors throw. A Client carries one request at a time and must not be shared between threads
  // that send at once.
  http::response<http::string_body> send(http::verb method, const std::string& target, const std::string& token,
                                         const std::string& body = {}) {
    http::request<http::string_body> request{method, target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    request.set(http::field::authorization, "Bearer " + token);
    if (!body.empty()) request.set(http::field::content_type, "application/json");
    request.body() = body;
    // Derives Content-Length from the body, so it has to come after the body is set.
    request.prepare_payload();
    stream_.expires_after(std::chrono::seconds(120));
    http::write(stream_, request);
    http::response_parser<http::string_body> parser;
    // Beast stops reading a response body at 8 MB by default; the limit is raised to 1 GiB so that
    // a whole-account pull can't run into it.
    parser.body_limit(1024 * 1024 * 1024);
    http::read(stream_, buffer_, parser);
    return parser.release();
  }

 private:
  // Declared before stream_, which is built on it and must be destroyed first.
  net::io_context io_;
  beast::tcp_stream stream_;
  // Kept between requests because a read may take in more bytes than the current answer; those
  // belong to the next one on this connection.
  beast::flat_buffer buffer_;
  unsigned short port_;
};

// Builds a push body with a single new transaction. The id joins the time, device and serial, so
// two rounds in the same millisecond still differ as long as the serial does. The amount cycles
// through 50 values: serial 0 gives 4.5, serial 53 gives 7.5.
std::string one_transaction(const std::string& device, std::size_t serial) {
  const std::int64_t now = now_ms();
  // The extra pair of braces around the fields makes "transactions" an array holding one object;
  // without it the value would be the object itself.
  return nlohmann::json{{"transactions",
                         {{{"id", "tx-" + std::to_string(now) + "-" + device + std::to_string(serial)},
                           {"profileId", "default"},
                           {"type", "expense"},
                           {"amount", 4.5 + static_cast<double>(serial % 50)},
                           {"categoryId", "cat-1700000000000-aaaaa"},
                           {"goalId", nullptr},
                           {"date", "2026-12-15"},
                           {"description", "Coffee"},
                           {"createdAt", now},
                           {"updatedAt", now},
                           {"deviceId", device}}}}}
      .dump();
}

// Throws when the body isn't JSON or has no cursor, so it must only be given the answer to a
// successful pull.
std::string cursor_of(const http::response<http::string_body>& pull) {
  return nlohmann::json::parse(pull.body()).at("cursor");
}

// 64 devices, each on its own account and address, adding one transaction a second and then
// pulling what changed since their last pull, as the app does. Device c talks to the instance
// on ports[c % ports.size()].
void steady_clients(const std::vector<unsigned short>& ports, const std::vector<std::string>& tokens, int seconds) {
  // One inner list per client, sized before the threads start. Each thread appends only to its own
  // list, so no lock is needed, and the lists are merged after the joins.
  std::vector<std::vector<double>> push_ms(tokens.size()), pair_ms(tokens.size());
  std::atomic<int> errors = 0;
  std::vector<std::thread> threads;
  // Holds every client back until all of them have finished their first pull. It expects exactly
  // one arrival per token, also from a client that fails early.
  std::latch all_pulled(static_cast<std::ptrdiff_t>(tokens.size()));
  Clock::time_point started;
  for (std::size_t c = 0; c < tokens.size(); ++c) {
    threads.emplace_back([&, c] {
      bool arrived = false;
      try {
        Client client(ports[c % ports.size()], "127.0.1." + std::to_string(c + 1));
        // Each device's first, whole pull happens before the timed load, as on an app's start.
        std::string cursor = cursor_of(client.send(http::verb::get, "/api/sync/pull", tokens[c]));
        // Set before waiting, so that a later failure in this thread doesn't count down the latch
        // a second time.
        arrived = true;
        all_pulled.arrive_and_wait();
        // Written by one thread only and read after all joins, so it needs no lock. Client 0 has
        // no start delay, so this is also the moment of its first push.
        if (c == 0) started = Clock::now();
        // With 64 clients, client 1 waits 15 ms and client 63 waits 984 ms, which keeps the pushes
        // from arriving in one burst every second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 * c / tokens.size()));  // spread over the second
        for (int i = 0; i < seconds; ++i) {
          // The deadline is fixed before the push, so the time the requests take comes out of the
          // second instead of adding to it. A round longer than a second is followed at once by
          // the next, with no attempt to catch up on missed ones.
          const auto due = Clock::now() + std::chrono::seconds(1);
          const auto before = Clock::now();
          const auto pushed = client.send(http::verb::post, "/api/sync/push", tokens[c],
                                          one_transaction("bench" + std::to_string(c), i));
          const auto after_push = Clock::now();
          const auto pulled = client.send(http::verb::get, "/api/sync/pull?since=" + cursor, tokens[c]);
          const auto done = Clock::now();
          // After a failed round the cursor stays where it was, so the next pull asks again from
          // the last point known to be received. The timings of a failed round are still recorded.
          if (pushed.result_int() != 200 || pulled.result_int() != 200)
            ++errors;
          else
            cursor = cursor_of(pulled);
          push_ms[c].push_back(ms(after_push - before));
          pair_ms[c].push_back(ms(done - before));
          std::this_thread::sleep_until(due);
        }
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "client %zu failed: %s\n", c, failure.what());
        ++errors;
        // A client that failed before reaching the latch gives up its place here; otherwise the
        // remaining threads would wait for it forever.
        if (!arrived) all_pulled.count_down();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<double> pushes, pairs;
  for (std::size_t c = 0; c < tokens.size(); ++c) {
    pushes.insert(pushes.end(), push_ms[c].begin(), push_ms[c].end());
    pairs.insert(pairs.end(), pair_ms[c].begin(), pair_ms[c].end());
  }
  // Includes the start delays and the wait at the end of the last round. For 64 clients and 20 s
  // that is about 21 s, so 1280 pushes and as many pulls print as roughly 122 requests/s.
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf(
      "%zu clients x 1 transaction/s for %d s: %zu pushes and as many pulls in %.1f s (%.1f requests/s), "
      "%d errors\n",
      tokens.size(), seconds, pushes.size(), elapsed, 2 * pushes.size() / elapsed, errors.load());
  std::printf("  push p50 %.1f ms, p99 %.1f ms; push + pull since cursor p50 %.1f ms, p99 %.1f ms\n",
              percentile(pushes, 0.5), percentile(pushes, 0.99), percentile(pairs, 0.5), percentile(pairs, 0.99));
}

// Device A pushes one transaction on the instance at push_port; device B, holding the live
// channel on the instance at live_port, hears the notice and pulls what changed since its
// cursor. Timed from A's push to B's pull answer.
void push_to_pull(unsigned short push_port, unsigned short live_port, const std::string& token, int rounds) {
  // The live channel is opened before the first push, so the notice of round 0 has a socket to
  // arrive on.
  zembra::service::testing::LiveSocket live(live_port, token);
  Client device_a(push_port, "127.0.2.1"), device_b(live_port, "127.0.2.2");
  // The starting cursor is taken here, so whatever earlier runs added to this account isn't part
  // of round 0.
  std::string cursor = cursor_of(device_b.send(http::verb::get, "/api/sync/pull", token));
  std::vector<double> latencies;
  for (int i = 0; i < rounds; ++i) {
    const auto started = Clock::now();
    // The push runs on its own thread because the notice may arrive before the push is answered.
    // The clock is already running, so starting the thread is part of the figure.
    std::thread push([&] { device_a.send(http::verb::post, "/api/sync/push", token, one_transaction("deviceA", i)); });
    live.receive();
    const auto pulled = device_b.send(http::verb::get, "/api/sync/pull?since=" + cursor, token);
    latencies.push_back(ms(Clock::now() - started));
    // Waits for the push to be answered before the next round, since device_a can't carry two
    // requests at once. The latency is already stored, so this wait isn't measured.
    push.join();
    const auto changes = nlohmann::json::parse(pulled.body());
    // Each round adds one transaction and moves the cursor past it, so any other number means that
    // a pull missed a change or saw an older one again.
    if (changes.at("transactions").size() != 1)
      std::fprintf(stderr, "round %d pulled %zu\n", i, changes.at("transactions").size());
    cursor = changes.at("cursor");
  }
  std::printf("push -> live notice -> pull since cursor%s, %d rounds: p50 %.1f ms, p99 %.1f ms\n",
              push_port == live_port ? "" : " (push and socket on different instances)", rounds,
              percentile(latencies, 0.5), percentile(latencies, 0.99));
}

// 1 000 sockets of one account; a changed push; the time until the last one heard the notice.
void fan_out(unsigned short port, const std::string& token, std::size_t sockets) {
  net::io_context io;
  std::vector<std::unique_ptr<beast::websocket::stream<tcp::socket>>> streams;
  // Sized in full up front: each pending read keeps a reference to its buffer, so this vector must
  // not grow while reads are outstanding.
  std::vector<beast::flat_buffer> buffers(sockets);
  for (std::size_t i = 0; i < sockets; ++i) {
    auto ws = std::make_unique<beast::websocket::stream<tcp::socket>>(io);
    ws->next_layer().open(tcp::v4());
    ws->next_layer().bind(tcp::endpoint(net::ip::make_address("127.0.3." + std::to_string(1 + i % 200)), 0));
    ws->next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws->handshake("127.0.0.1:" + std::to_string(port), "/api/sync/ws?token=" + token);
    streams.push_back(std::move(ws));
  }
  // Changed only by the read handlers, which all run inside io.run() on this thread, so neither
  // this counter nor the time needs to be atomic.
  std::size_t heard = 0;
  Clock::time_point last_heard;
  for (std::size_t i = 0; i < sockets; ++i) {
    // Every read is posted before the push begins. Each socket reads one message and posts no
    // further read, which is what lets io.run() end.
    streams[i]->async_read(buffers[i], [&](beast::error_code error, std::size_t) {
      if (!error) ++heard;
      last_heard = Clock::now();
    });
  }
  Client pusher(port);
  const auto started = Clock::now();
  std::thread push([&] { pusher.send(http::verb::post, "/api/sync/push", token, one_transaction("fanout", 0)); });
  // Returns once every socket has had its message or an error. The push needs its own thread
  // because this call occupies the current one.
  io.run();
  push.join();
  std::printf("notice fan-out: %zu of %zu sockets heard SYNC_UPDATE; last one %.1f ms after the push began\n", heard,
              sockets, ms(last_heard - started));
}

// Reads the resident memory of this whole process, the benchmark's own buffers included. For
// "VmRSS: 1234 kB" the number after the label is parsed up to the space and multiplied by 1024,
// giving 1263616 bytes. Gives 0 if there is no such line.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// Pulls without a cursor, so every request fetches the whole account. A refused pull is reported
// on stderr but its time still counts.
std::vector<double> timed_pulls(Client& client, const std::string& token, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    const auto before = Clock::now();
    if (client.send(http::verb::get, "/api/sync/pull", token).result_int() != 200)
      std::fprintf(stderr, "pull failed\n");
    times.push_back(ms(Clock::now() - before));
  }
  return times;
}

// Runs `attack` on its own threads until told to stop, while a normal client pulls its 10k
// account; prints the pulls' median against the unloaded one and the peak resident memory.
void under_attack(const char* name, int threads, unsigned short port, const std::string& token, double unloaded_median,
                  std::size_t idle_resident, const std::function<void(const std::atomic<bool>&)>& attack) {
  // Everything the threads below share lives on this stack frame, `attack` included, so all of
  // them must be joined before the function returns.
  std::atomic<bool> stop = false;
  std::atomic<std::size_t> peak = resident_bytes();
  std::thread sampler([&] {
    while (!stop) {
      peak = std::max(peak.load(), resident_bytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::vector<std::thread> attackers;
  for (int i = 0; i < threads; ++i) {
    attackers.emplace_back([&] {
      // An exception that leaves a thread's function ends the whole process, so a load thread that
      // fails is only reported and the measurement goes on.
      try {
        attack(stop);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "attacker: %s\n", failure.what());
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let the attack build up
  Client client(port, "127.0.4.1");
  const std::vector<double> pulls = timed_pulls(client, token, 20);
  // Has to be set before the joins: the sampler and the loads loop until they see it.
  stop = true;
  for (auto& thread : attackers) thread.join();
  sampler.join();
  const double median = percentile(pulls, 0.5);
  // Both memory figures are converted before subtracting, because the unsigned difference would
  // wrap around if the peak were below the idle figure.
  std::printf("%-34s pull p50 %6.1f ms (%.2fx unloaded), p99 %6.1f ms; peak resident +%.0f MB over idle\n", name,
              median, median / unloaded_median, percentile(pulls, 0.99),
              (static_cast<double>(peak.load()) - static_cast<double>(idle_resident)) / 1e6);
}

std::string machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown CPU";
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      // Skips the colon and the space after it. The loop stops at the first match because the file
      // repeats the entry for each processor.
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::ifstream os_release("/etc/os-release");
  std::string os = "unknown OS";
  while (std::getline(os_release, line)) {
    // Cuts the 13 characters of the key, equals sign and opening quote, and the closing quote.
    // PRETTY_NAME="Linux" has 19 characters, so 5 are taken from position 13.
    if (line.rfind("PRETTY_NAME=", 0) == 0) os = line.substr(13, line.size() - 14);
  }
  return std::to_string(std::thread::hardware_concurrency()) + " cores, " + model + ", " + os;
}

// Raises the soft limit to the hard one, which needs no privileges. A connection between a client
// here and the service in the same process takes two descriptors, so 1000 sockets need about 2000,
// more than the common soft limit of 1024.
void raise_file_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// At least 5, because main uses tokens[0] to tokens[4], and at most 254, because steady_clients
// puts the client number into the last octet of an address.
constexpr std::size_t clients = 64;

// One signed-in account per client, each filled by its first whole push, spread over the instances.
std::vector<std::string> filled_accounts(const std::vector<unsigned short>& ports, const std::string& body) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < clients; ++i) {
    // The same rule as in steady_clients, so each account is filled through the instance its
    // client talks to later.
    const unsigned short port = ports[i % ports.size()];
    const auto account =
        zembra::service::testing::sign_in(port, "bench" + std::to_string(i) + "@example.com", "bench password", true);
    tokens.push_back(account.access_token);
    Client(port).send(http::verb::post, "/api/sync/push", account.access_token, body);  // the account's first push
  }
  return tokens;
}

// Takes either a SQLite file path or a PostgreSQL URL; all other options keep their defaults.
zembra::service::Options options_for(std::string database) {
  zembra::service::Options options;
  options.database = std::move(database);
  return options;
}

// The steady load and the notice on one SQLite instance, then on two instances sharing one
// PostgreSQL database (socket folder `cluster`).
void compare_instances(const std::string& cluster, const std::string& body, int steady_seconds) {
  using namespace zembra::service;
  {
    // Declared before the service, so the folder outlives it. The enclosing block ends this
    // instance before the PostgreSQL ones start, so the two setups never compete for the machine.
    testing::TempDir dir;
    Service service(options_for((dir.path() / "bench.db").string()));
    const unsigned short port = service.start();
    std::printf("\none instance on SQLite\n");
    const auto tokens = filled_accounts({port}, body);
    steady_clients({port}, tokens, steady_seconds);
    push_to_pull(port, port, tokens[0], 50);
    service.stop();
  }
  testing::TestDatabase database(cluster);
  Service first(options_for(database.url())), second(options_for(database.url()));
  const std::vector<unsigned short> ports{first.start(), second.start()};
  std::printf("\ntwo instances on one PostgreSQL database, the clients alternating between them\n");
  const auto tokens = filled_accounts(ports, body);
  steady_clients(ports, tokens, steady_seconds);
  push_to_pull(ports[0], ports[0], tokens[0], 50);
  // Push and live socket are on different instances here, so the notice has to cross from one to
  // the other; the call before it gives the same-instance figure to compare with.
  push_to_pull(ports[0], ports[1], tokens[0], 50);
  first.stop();
  second.stop();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zembra::service;
  const int steady_seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  // The flag counts only as the second argument with a third after it, the socket folder, as in
  // "20 --instances FOLDER". This is what makes reading argv[3] below valid.
  const std::string instances_flag = argc > 3 ? argv[2] : "";
  raise_file_limit();
  std::printf("machine: %s\n", machine().c_str());
  // Built once and pushed unchanged into every account. The time passed is one day before now,
  // 86'400'000 ms.
  const std::string body = testing::full_push_body(now_ms() - 86'400'000, large_account).dump();
  std::printf("account: %zu transactions, %zu categories, %zu goals, %zu planned; first push %.1f MB\n",
              large_account.transactions, large_account.categories, large_account.goals, large_account.planned_expenses,
              static_cast<double>(body.size()) / 1e6);
  if (instances_flag == "--instances") {
    compare_instances(argv[3], body, steady_seconds);
    return 0;
  }

  testing::TempDir dir;
  Service service(options_for((dir.path() / "bench.db").string()));
  const unsigned short port = service.start();
  const std::vector<std::string> tokens = filled_accounts({port}, body);
  std::printf("\n");
  steady_clients({port}, tokens, steady_seconds);
  push_to_pull(port, port, tokens[0], 50);
  // Each part has an account of its own: tokens[1] for the fan-out, tokens[2] for the normal
  // client, tokens[3] for the huge push and tokens[4] for the PING sockets. The load therefore
  // never changes the account whose pulls are timed.
  fan_out(port, tokens[1], 1000);

  std::printf("\nunder attack: a normal client pulls its whole 10k account (20 pulls)\n");
  // The attackers' payloads are made before the idle figure, so that only the service's memory counts.
  const std::string sixty_mib(60 * 1024 * 1024, ' ');
  // Makes many tiny records, {"id":"t0"},{"id":"t1"} and so on, with a comma before all but the
  // first.
  std::string tiny = R"({"transactions":[)";
  for (int i = 0; i < 3'600'000; ++i) tiny += (i ? ",{\"id\":\"t" : "{\"id\":\"t") + std::to_string(i) + "\"}";
  tiny += "]}";
  const std::string huge_push =
      "POST /api/sync/push HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Authorization: Bearer " +
      tokens[3] + "\r\nContent-Length: " + std::to_string(tiny.size()) + "\r\n\r\n" + tiny;
  const std::size_t huge_push_bytes = tiny.size();
  // Assigning a new string releases the buffer, where clear() would keep its capacity and leave it
  // in the idle memory figure.
  tiny = std::string();
  Client normal(port, "127.0.4.1");
  // These times are dropped; the next 20 pulls, as many as under_attack makes, give the median
  // that every load is compared with.
  timed_pulls(normal, tokens[2], 3);  // warm
  const double unloaded = percentile(timed_pulls(normal, tokens[2], 20), 0.5);
  // Taken after the pulls, so memory the process still holds from serving them belongs to the
  // baseline and not to the first load.
  const std::size_t idle_resident = resident_bytes();
  std::printf("%-34s pull p50 %6.1f ms; resident %.0f MB\n", "unloaded", unloaded,
              static_cast<double>(idle_resident) / 1e6);

  under_attack("unauthenticated 60 MiB bodies x16", 4, port, tokens[2], unloaded, idle_resident, [&](const auto& stop) {
    while (!stop) {
      std::vector<std::unique_ptr<testing::RawConnection>> bodies;
      for (int i = 0; i < 4; ++i) {
        bodies.push_back(std::make_unique<testing::RawConnection>(port, "127.0.5.1"));
        // Four threads with four connections each make the 16. All four announce their full
        // length, without a token, before any body is sent.
        bodies.back()->send(
            "POST /api/sync/push HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            "Content-Length: " +
            std::to_string(sixty_mib.size()) + "\r\n\r\n");
      }
      for (auto& connection : bodies) {
        try {
          connection->send(sixty_mib);
        } catch (const std::exception&) {  // refused and closed before the body: as it should be
        }
      }
    }
  });

  // Atomic because the four load threads add to them at the same time.
  std::atomic<int> refused_413 = 0, refused_503 = 0;
  under_attack("57 MiB pushes of 3.6 M records x4", 4, port, tokens[2], unloaded, idle_resident, [&](const auto& stop) {
    while (!stop) {
      try {
        testing::RawConnection attacker(port, "127.0.5.2");  // sends the one shared copy, no copy of its own
        attacker.send(huge_push);
        const unsigned status = attacker.answer().result_int();
        if (status == 413) ++refused_413;
        if (status == 503) ++refused_503;
      } catch (const std::exception&) {  // refused and closed before the whole body was sent
        // Connections cut off early are added to the 503 answers that were read, so the printed
        // number covers both.
        ++refused_503;
      }
    }
  });
  std::printf("  (%d refused with 413 after reading, %d refused with 503 before; %.1f MB each)\n", refused_413.load(),
              refused_503.load(), static_cast<double>(huge_push_bytes) / 1e6);

  under_attack("1 100 idle connections", 1, port, tokens[2], unloaded, idle_resident, [&](const auto& stop) {
    std::vector<std::unique_ptr<testing::RawConnection>> idle;
    for (int i = 0; i < 1100 && !stop; ++i) {
      try {
        // The connections stay open in the vector until `stop` is set and the lambda returns. One
        // that can't be opened is skipped, so fewer than 1100 may be held.
        idle.push_back(std::make_unique<testing::RawConnection>(port, "127.0.5.3"));
      } catch (const std::exception&) {
      }
    }
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });

  under_attack("PING flood on 4 sockets", 4, port, tokens[2], unloaded, idle_resident, [&](const auto& stop) {
    while (!stop) {
      try {
        testing::LiveSocket flooder(port, tokens[4]);
        // Checks `stop` between messages, so that a long run of PINGs doesn't delay the join in
        // under_attack.
        for (int i = 0; i < 100'000 && !stop; ++i) flooder.send("PING");
      } catch (const std::exception&) {  // closed with 1008: open another
      }
    }
  });

  // The same reconnecting shape with the cheapest request there is: the floor any client that
  // opens connections as fast as it can sets, whatever it asks for.
  under_attack("GET / flood, a connection each, x4", 4, port, tokens[2], unloaded, idle_resident,
               [&](const auto& stop) {
                 while (!stop) {
                   try {
                     testing::RawConnection attacker(port, "127.0.5.4");
                     attacker.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
                     // Waits for the answer before reconnecting, so each of the four threads has
                     // at most one request under way.
                     attacker.answer();
                   } catch (const std::exception&) {
                   }
                 }
               });

  service.stop();
  return 0;
}
