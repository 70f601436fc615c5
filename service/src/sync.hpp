#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace zembra::service::sync {

struct PushedRecord {
  RecordKind kind;
  nlohmann::json record;
};

// Reads a push body: an object whose known lists hold records with a string `id`. Every
// form the app sends (one tombstone, a wipe, the full push) is such an object. Throws
// ApiError (400) before anything is stored.
std::vector<PushedRecord> parse_push(std::string_view body);

// Stores the records in one transaction. Rules: a tombstone replaces the record and stays;
// a live record never revives a tombstoned id; `createdAt` keeps its first stored value.
// Answers whether anything a pull returns changed (ignoring `updatedAt` alone).
bool apply_push(Store& store, std::string_view account_id, std::vector<PushedRecord> records);

// The pull answer: every pulled list (tombstones included, activity logs never) and
// `serverTimestamp`.
std::string pull_answer(Store& store, std::string_view account_id, std::int64_t now_ms);

}  // namespace zembra::service::sync
