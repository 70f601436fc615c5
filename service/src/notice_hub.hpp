#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zembra::service {

class WebsocketSession;

// The open live-channel sockets, by account.
class NoticeHub {
 public:
  void join(const std::string& account_id, const std::shared_ptr<WebsocketSession>& session);
  void leave(const std::string& account_id, const WebsocketSession* session);
  // Sends {"type":"SYNC_UPDATE"} to every socket of the account, and only to those.
  void notify(std::string_view account_id);
  // Tells every open socket to pull: after notices may have been lost.
  void notify_everyone();

 private:
  using Sessions = std::unordered_map<const WebsocketSession*, std::weak_ptr<WebsocketSession>>;
  std::mutex mutex_;
  std::unordered_map<std::string, Sessions> accounts_;
};

}  // namespace zembra::service
