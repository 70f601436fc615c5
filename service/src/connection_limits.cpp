/*
 * Keeps the counts behind the service's caps, all guarded by one mutex. A connection takes a Slot
 * from admit and its destructor gives the place back. While waiting for a request the connection
 * also stands in idle_, with idle_places_ locating it by pointer and idle_per_address_ counting
 * it, so these three change together. Connections picked for closing are taken off the books under
 * the lock and closed after it.
 */
#include "connection_limits.hpp"

#include <algorithm>

namespace zembra::service {

ConnectionLimits::Slot::~Slot() {
  std::lock_guard lock(limits_.mutex_);
  const auto found = limits_.connections_.find(address_);
  if (--found->second == 0) limits_.connections_.erase(found);
}

std::shared_ptr<ConnectionLimits::Slot> ConnectionLimits::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  // Creates a zero count for a new address; the Slot's destructor relies on finding this entry.
  auto& count = connections_[address];
  if (count >= options_.max_connections_per_address) return nullptr;
  ++count;
  return std::make_shared<Slot>(*this, address);
}

void ConnectionLimits::became_idle(const std::shared_ptr<IdleConnection>& connection, const std::string& address) {
  std::shared_ptr<IdleConnection> longest_idle;
  {
    std::lock_guard lock(mutex_);
    if (idle_places_.contains(connection.get())) return;
    // The list holds a weak_ptr, so being listed as idle does not keep a connection alive.
    idle_places_[connection.get()] = idle_.insert(idle_.end(), Idle{connection.get(), connection, address});
    if (++idle_per_address_[address] <= options_.max_idle_connections_per_address) return;
    // New entries join at the back, so the first match is the address's longest idle. With a cap
    // of 2, a third idle connection makes the count 3, and forget brings it back to 2.
    const auto idle = std::find_if(idle_.begin(), idle_.end(), [&](const Idle& one) { return one.address == address; });
    longest_idle = forget(idle);
  }
  // Closed without the mutex: dropping the last reference runs the connection's destructor, which
  // may call became_busy and lock it again.
  if (longest_idle) longest_idle->close_idle();
}

void ConnectionLimits::became_busy(const IdleConnection* connection) {
  std::lock_guard lock(mutex_);
  const auto found = idle_places_.find(connection);
  if (found == idle_places_.end()) return;
  const auto idle = found->second;
  idle_places_.erase(found);
  if (--idle_per_address_[idle->address] == 0) idle_per_address_.erase(idle->address);
  idle_.erase(idle);
}

bool ConnectionLimits::close_newest_idle() {
  std::shared_ptr<IdleConnection> newest;
  {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return false;
    newest = forget(std::prev(idle_.end()));
  }
  if (newest) newest->close_idle();
  return true;
}

std::shared_ptr<IdleConnection> ConnectionLimits::forget(std::list<Idle>::iterator idle) {
  // Null when the connection is already being destroyed; its entry is removed all the same.
  auto connection = idle->connection.lock();
  idle_places_.erase(idle->key);
  if (--idle_per_address_[idle->address] == 0) idle_per_address_.erase(idle->address);
  idle_.erase(idle);
  return connection;
}

bool ConnectionLimits::reserve_body(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (body_bytes_ + bytes > options_.body_memory_limit) return false;
  body_bytes_ += bytes;
  return true;
}

void ConnectionLimits::release_body(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  body_bytes_ -= bytes;
}

}  // namespace zembra::service
