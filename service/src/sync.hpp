#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace zembra::service::sync {

// How far ahead of the service's clock a record's `updatedAt` may be. A record stamped later
// than that is stamped with the service's time of receipt instead (and the push answer says
// so), so a device whose clock runs ahead cannot win over edits made after its own arrived.
inline constexpr std::int64_t max_clock_lead_ms = 5'000;

// One record of a push, kept compact: a large push never exists as one parsed document.
struct PushedRecord {
  RecordKind kind;
  std::string id;
  bool deleted;
  std::int64_t updated_at;  // as stored: the time of receipt when the device's stamp was too far ahead
  std::optional<std::int64_t> sent_updated_at;  // the device's own stamp, when the service replaced it
  std::string device_id;
  std::string body;        // the record's JSON text as it will be stored
  std::string created_at;  // JSON text; empty when none (or a tombstone)
  std::string digest;      // of what the record says, its stamp aside
};

// Reads a push body event by event: an object whose known lists hold records with a string
// `id`, a numeric `updatedAt` and a well-formed `deviceId` when present. Throws ApiError (400)
// before anything is stored, or (413) past `max_records`.
std::vector<PushedRecord> parse_push(std::string_view body, std::size_t max_records, std::int64_t now_ms);

// The records whose stamp the service replaced, for the push answer: per record its `list`,
// `id`, the `sentUpdatedAt` it came with and the `updatedAt` it is stored with. The device
// puts the stored stamp on its own copy, so that it holds the version every other device pulls.
nlohmann::json restamped_records(const std::vector<PushedRecord>& records);

// Stores the records in one transaction. Per record the version with the greater
// (`updatedAt`, `deviceId`) pair wins; an equal pair keeps what is stored; a tombstone is a
// version like any other; `createdAt` keeps its first stored value. Answers whether anything
// a pull returns changed in content (a newer stamp on the same content does not count).
bool apply_push(Store& store, std::string_view account_id, std::vector<PushedRecord> records);

// The pull answer: every pulled list (tombstones included, activity logs never), holding
// only what changed after `since` when it is a cursor of this account, plus `cursor` and
// `serverTimestamp`.
std::string pull_answer(Store& store, std::string_view account_id, std::string_view since, std::int64_t now_ms);

}  // namespace zembra::service::sync
