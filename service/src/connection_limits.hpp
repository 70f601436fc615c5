#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "zembra/service/service.hpp"

namespace zembra::service {

// A connection that can be closed from any thread while it waits for a request.
class IdleConnection {
 public:
  virtual ~IdleConnection() = default;
  virtual void close_idle() = 0;
};

// What one client address, or all of them together, may hold: connections, idle connections
// and memory for bodies being read. Safe to call from any thread.
class ConnectionLimits {
 public:
  explicit ConnectionLimits(const Options& options) : options_(options) {}

  // A connection's place, given back when the last holder lets go of it.
  class Slot {
   public:
    Slot(ConnectionLimits& limits, std::string address) : limits_(limits), address_(std::move(address)) {}
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    const std::string& address() const { return address_; }

   private:
    ConnectionLimits& limits_;
    std::string address_;
  };
  std::shared_ptr<Slot> admit(const std::string& address);  // nullptr: the address holds too many

  // Waiting for a request. Past the address's cap its longest-idle connection is closed.
  void became_idle(const std::shared_ptr<IdleConnection>& connection, const std::string& address);
  void became_busy(const IdleConnection* connection);
  bool close_newest_idle();  // false when none is idle

  bool reserve_body(std::size_t bytes);  // false: the service holds too many bodies already
  void release_body(std::size_t bytes);

 private:
  struct Idle {
    const IdleConnection* key;
    std::weak_ptr<IdleConnection> connection;
    std::string address;
  };
  // With mutex_ held: forgets the idle connection and answers it, to be closed once unlocked.
  std::shared_ptr<IdleConnection> forget(std::list<Idle>::iterator idle);

  const Options& options_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> connections_;
  std::list<Idle> idle_;  // longest idle first
  std::unordered_map<const IdleConnection*, std::list<Idle>::iterator> idle_places_;
  std::unordered_map<std::string, std::size_t> idle_per_address_;
  std::size_t body_bytes_ = 0;
};

}  // namespace zembra::service
