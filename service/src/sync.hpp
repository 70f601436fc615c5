#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace zembra::service::sync {

// How far ahead of the service's clock a record's `updatedAt` may be; later stamps are
// stored clamped to now + this, so a device whose clock runs far ahead cannot win for hours.
inline constexpr std::int64_t max_clock_lead_ms = 60'000;

struct PushedRecord {
  RecordKind kind;
  nlohmann::json record;
};

// Reads a push body: an object whose known lists hold records with a string `id`, a numeric
// `updatedAt` and a well-formed `deviceId` when present. Throws ApiError (400) before anything
// is stored.
std::vector<PushedRecord> parse_push(std::string_view body);

// Stores the records in one transaction. Per record the version with the greater
// (`updatedAt`, `deviceId`) pair wins; an equal pair keeps what is stored; a tombstone is a
// version like any other; `createdAt` keeps its first stored value. Answers whether anything
// a pull returns changed in content (a newer stamp on the same content does not count).
bool apply_push(Store& store, std::string_view account_id, std::vector<PushedRecord> records, std::int64_t now_ms);

// The pull answer: every pulled list (tombstones included, activity logs never), holding
// only what changed after `since` when it is a cursor of this account, plus `cursor` and
// `serverTimestamp`.
std::string pull_answer(Store& store, std::string_view account_id, std::string_view since, std::int64_t now_ms);

}  // namespace zembra::service::sync
