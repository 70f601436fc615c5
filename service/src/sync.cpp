#include "sync.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>

#include "crypto.hpp"
#include "http_types.hpp"
#include "json_input.hpp"

namespace zembra::service::sync {
namespace {

constexpr std::size_t max_id_length = 200;
constexpr std::size_t max_device_id_length = 64;

const std::vector<RecordKind> pulled_kinds{RecordKind::transactions, RecordKind::categories, RecordKind::goals,
                                           RecordKind::planned_expenses, RecordKind::profiles};

bool is_pulled(RecordKind kind) { return kind != RecordKind::activity_logs; }

[[noreturn]] void reject(std::string_view list, std::size_t index, std::string_view problem) {
  throw ApiError(http::status::bad_request,
                 std::string(list) + "[" + std::to_string(index) + "] " + std::string(problem));
}

bool is_device_id(const std::string& text) {
  return !text.empty() && text.size() <= max_device_id_length &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

void check_record(std::string_view list, std::size_t index, const nlohmann::json& record) {
  if (!record.is_object()) reject(list, index, "must be an object");
  const auto id = record.find("id");
  if (id == record.end() || !id->is_string()) reject(list, index, "needs a string id");
  const auto& text = id->get_ref<const std::string&>();
  if (text.empty() || text.size() > max_id_length) reject(list, index, "has an id of a bad length");
  const auto deleted = record.find("isDeleted");
  if (deleted != record.end() && !deleted->is_boolean() && !deleted->is_null()) {
    reject(list, index, "has a non-boolean isDeleted");
  }
  const auto updated_at = record.find("updatedAt");
  if (updated_at != record.end() && !updated_at->is_number() && !updated_at->is_null()) {
    reject(list, index, "has a non-numeric updatedAt");
  }
  const auto device_id = record.find("deviceId");
  if (device_id != record.end() && !device_id->is_null() &&
      !(device_id->is_string() && is_device_id(device_id->get_ref<const std::string&>()))) {
    reject(list, index, "has a deviceId that is not 1 to 64 of A-Z, a-z, 0-9, _ and -");
  }
}

bool is_tombstone(const nlohmann::json& record) {
  const auto deleted = record.find("isDeleted");
  return deleted != record.end() && deleted->is_boolean() && deleted->get<bool>();
}

std::int64_t stamp_of(const nlohmann::json& record) {
  const auto found = record.find("updatedAt");
  if (found == record.end() || found->is_null()) return 0;  // older than any stamped version
  if (found->is_number_integer()) return found->get<std::int64_t>();
  if (found->is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(found->get<std::uint64_t>(), INT64_MAX));
  }
  const double value = found->get<double>();
  if (!(value > -9.2e18)) return INT64_MIN;
  return value < 9.2e18 ? static_cast<std::int64_t>(std::floor(value)) : INT64_MAX;
}

// The digest of what a record says, its stamp aside: equal digests mean no news for other devices.
std::string content_digest(bool deleted, const nlohmann::json& record) {
  nlohmann::json content = record;
  content.erase("updatedAt");
  content.erase("deviceId");
  return crypto::digest((deleted ? "deleted:" : "live:") + content.dump());
}

// A pushed record with what deciding about it needs, worked out before the account is locked.
struct Candidate {
  RecordKind kind;
  std::string id;
  bool deleted;
  std::int64_t updated_at;
  std::string device_id;
  nlohmann::json record;
  std::string created_at;  // JSON text; empty when none
  std::string digest;
};

Candidate candidate_of(PushedRecord pushed, std::int64_t now_ms) {
  Candidate candidate{.kind = pushed.kind,
                      .id = pushed.record["id"].get<std::string>(),
                      .deleted = is_tombstone(pushed.record),
                      .updated_at = std::min(stamp_of(pushed.record), now_ms + max_clock_lead_ms),
                      .device_id = pushed.record.value("deviceId", nlohmann::json()).is_string()
                                       ? pushed.record["deviceId"].get<std::string>()
                                       : std::string(),
                      .record = std::move(pushed.record),
                      .created_at = {},
                      .digest = {}};
  if (candidate.record.contains("updatedAt")) candidate.record["updatedAt"] = candidate.updated_at;  // stored clamped
  const auto created_at = candidate.record.find("createdAt");
  if (!candidate.deleted && created_at != candidate.record.end()) candidate.created_at = created_at->dump();
  candidate.digest = content_digest(candidate.deleted, candidate.record);
  return candidate;
}

bool is_newer(const Candidate& candidate, const StoredRecord& stored) {
  return std::tie(candidate.updated_at, candidate.device_id) > std::tie(stored.updated_at, stored.device_id);
}

// A push may name one record twice: only its greatest version counts, at its first place.
std::vector<Candidate> newest_per_record(std::vector<Candidate> candidates) {
  std::unordered_map<std::string, std::size_t> places;
  std::vector<Candidate> newest;
  newest.reserve(candidates.size());
  for (Candidate& candidate : candidates) {
    const auto [place, first] =
        places.try_emplace(std::string(record_kind_name(candidate.kind)) + '/' + candidate.id, newest.size());
    if (first) {
      newest.push_back(std::move(candidate));
    } else if (std::tie(candidate.updated_at, candidate.device_id) >
               std::tie(newest[place->second].updated_at, newest[place->second].device_id)) {
      newest[place->second] = std::move(candidate);
    }
  }
  return newest;
}

// The stored form of the candidate when it wins over what is stored.
std::optional<StoredRecord> replacement(const std::optional<StoredRecord>& existing, Candidate& candidate) {
  if (existing && !is_newer(candidate, *existing)) return std::nullopt;
  if (existing && !existing->created_at.empty()) {
    if (!candidate.deleted && existing->created_at != candidate.created_at) {
      candidate.record["createdAt"] = nlohmann::json::parse(existing->created_at);
      candidate.digest = content_digest(false, candidate.record);
    }
    candidate.created_at = existing->created_at;  // kept through a tombstone too
  }
  return StoredRecord{.deleted = candidate.deleted,
                      .updated_at = candidate.updated_at,
                      .device_id = std::move(candidate.device_id),
                      .body = candidate.record.dump(),
                      .content_digest = std::move(candidate.digest),
                      .created_at = std::move(candidate.created_at)};
}

// Cursors name the account they belong to, so one sent to another account reads everything.
std::string account_tag(std::string_view account_id) { return crypto::digest(account_id).substr(0, 8); }

std::string cursor_of(std::string_view account_id, std::int64_t change_number) {
  return std::to_string(change_number) + "." + account_tag(account_id);
}

std::optional<std::int64_t> change_number_of(std::string_view account_id, std::string_view cursor) {
  const auto dot = cursor.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 18) return std::nullopt;
  const std::string_view number = cursor.substr(0, dot);
  if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (cursor.substr(dot + 1) != account_tag(account_id)) return std::nullopt;
  return std::stoll(std::string(number));
}

}  // namespace

std::vector<PushedRecord> parse_push(std::string_view body) {
  nlohmann::json document = parse_json_object(body);
  std::vector<PushedRecord> records;
  for (RecordKind kind : all_record_kinds) {
    const auto name = record_kind_name(kind);
    const auto list = document.find(name);
    if (list == document.end()) continue;
    if (!list->is_array()) throw ApiError(http::status::bad_request, std::string(name) + " must be a list");
    for (std::size_t index = 0; index < list->size(); ++index) {
      check_record(name, index, (*list)[index]);
      records.push_back({kind, std::move((*list)[index])});
    }
  }
  return records;
}

bool apply_push(Store& store, std::string_view account_id, std::vector<PushedRecord> records, std::int64_t now_ms) {
  std::vector<Candidate> all;
  all.reserve(records.size());
  for (auto& pushed : records) all.push_back(candidate_of(std::move(pushed), now_ms));
  std::vector<Candidate> candidates = newest_per_record(std::move(all));
  std::vector<RecordKey> keys;
  keys.reserve(candidates.size());
  for (const Candidate& candidate : candidates) keys.push_back({candidate.kind, candidate.id});

  const auto batch = store.begin_records(account_id);
  const auto existing = batch->find(keys);
  bool pulled_content_changed = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& candidate = candidates[i];
    const auto stored = replacement(existing[i], candidate);
    if (!stored) continue;
    batch->put(candidate.kind, candidate.id, *stored);
    const bool content_changed = !existing[i] || existing[i]->content_digest != stored->content_digest;
    pulled_content_changed = pulled_content_changed || (content_changed && is_pulled(candidate.kind));
  }
  batch->commit();
  return pulled_content_changed;
}

std::string pull_answer(Store& store, std::string_view account_id, std::string_view since, std::int64_t now_ms) {
  const RecordChanges changes = store.read_records(account_id, pulled_kinds, change_number_of(account_id, since));
  std::string answer = "{";
  for (RecordKind kind : pulled_kinds) {
    answer += '"';
    answer += record_kind_name(kind);
    answer += "\":[";
    bool first = true;
    for (const std::string& body : changes.bodies.at(kind)) {
      if (!first) answer += ',';
      answer += body;
      first = false;
    }
    answer += "],";
  }
  answer += "\"cursor\":\"" + cursor_of(account_id, changes.change_number) + "\",";
  answer += "\"serverTimestamp\":" + std::to_string(now_ms) + "}";
  return answer;
}

}  // namespace zembra::service::sync
