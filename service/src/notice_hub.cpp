/*
 * Keeps the open sockets by account and sends them the change notice. The hub holds weak pointers,
 * so it does not keep a session alive; the raw pointer is only a key and is not followed here.
 * Both notify methods copy their targets under the lock and send once it is released.
 */
#include "notice_hub.hpp"

#include <vector>

#include "websocket_session.hpp"

namespace zembra::service {

void NoticeHub::join(const std::string& account_id, const std::shared_ptr<WebsocketSession>& session) {
  std::lock_guard lock(mutex_);
  accounts_[account_id].emplace(session.get(), session);
}

void NoticeHub::leave(const std::string& account_id, const WebsocketSession* session) {
  std::lock_guard lock(mutex_);
  const auto account = accounts_.find(account_id);
  if (account == accounts_.end()) return;
  account->second.erase(session);
  // Without this, an account whose last socket has left would leave an empty map behind.
  if (account->second.empty()) accounts_.erase(account);
}

namespace {

// Sent outside the hub's lock: a session may be leaving at the same moment.
void send_notice(const std::vector<std::weak_ptr<WebsocketSession>>& targets) {
  static const auto notice = std::make_shared<const std::string>(R"({"type":"SYNC_UPDATE"})");
  for (const auto& target : targets) {
    // The session may have been destroyed since the copy was taken; lock then gives null and it is
    // passed over. Otherwise the shared pointer keeps it alive during the send.
    if (const auto session = target.lock()) session->send(notice);
  }
}

}  // namespace

void NoticeHub::notify(std::string_view account_id) {
  std::vector<std::weak_ptr<WebsocketSession>> targets;
  {
    std::lock_guard lock(mutex_);
    const auto account = accounts_.find(std::string(account_id));
    if (account == accounts_.end()) return;
    targets.reserve(account->second.size());
    for (const auto& [key, session] : account->second) targets.push_back(session);
  }
  send_notice(targets);
}

void NoticeHub::notify_everyone() {
  std::vector<std::weak_ptr<WebsocketSession>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [account_id, sessions] : accounts_) {
      for (const auto& [key, session] : sessions) targets.push_back(session);
    }
  }
  send_notice(targets);
}

}  // namespace zembra::service
