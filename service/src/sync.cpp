#include "sync.hpp"

#include "crypto.hpp"
#include "http_types.hpp"
#include "json_input.hpp"

namespace zembra::service::sync {
namespace {

constexpr std::size_t max_id_length = 200;

const std::vector<RecordKind> pulled_kinds{RecordKind::transactions, RecordKind::categories, RecordKind::goals,
                                           RecordKind::planned_expenses, RecordKind::profiles};

bool is_pulled(RecordKind kind) { return kind != RecordKind::activity_logs; }

[[noreturn]] void reject(std::string_view list, std::size_t index, std::string_view problem) {
  throw ApiError(http::status::bad_request,
                 std::string(list) + "[" + std::to_string(index) + "] " + std::string(problem));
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
}

bool is_tombstone(const nlohmann::json& record) {
  const auto deleted = record.find("isDeleted");
  return deleted != record.end() && deleted->is_boolean() && deleted->get<bool>();
}

// The digest of what a record says, `updatedAt` aside: equal digests need no rewrite and no notice.
std::string content_digest(bool deleted, nlohmann::json& record) {
  nlohmann::json updated_at;
  if (const auto found = record.find("updatedAt"); found != record.end()) {
    updated_at = std::move(*found);
    record.erase(found);
  }
  std::string digest = crypto::digest((deleted ? "deleted:" : "live:") + record.dump());
  if (!updated_at.is_null()) record["updatedAt"] = std::move(updated_at);
  return digest;
}

// A pushed record with what deciding about it needs, worked out before the store is locked.
struct Candidate {
  RecordKind kind;
  std::string id;
  bool deleted;
  nlohmann::json record;
  std::string created_at;  // JSON text; empty when none
  std::string digest;
};

Candidate candidate_of(PushedRecord pushed) {
  Candidate candidate{.kind = pushed.kind,
                      .id = pushed.record["id"].get<std::string>(),
                      .deleted = is_tombstone(pushed.record),
                      .record = std::move(pushed.record),
                      .created_at = {},
                      .digest = {}};
  const auto created_at = candidate.record.find("createdAt");
  if (!candidate.deleted && created_at != candidate.record.end()) candidate.created_at = created_at->dump();
  candidate.digest = content_digest(candidate.deleted, candidate.record);
  return candidate;
}

// The stored form of a candidate, or nothing when the stored record must stay as it is.
std::optional<StoredRecord> replacement(const std::optional<StoredRecord>& existing, Candidate& candidate) {
  if (existing && existing->deleted) return std::nullopt;  // identifiers are never reused
  if (!candidate.deleted && existing && !existing->created_at.empty() && existing->created_at != candidate.created_at) {
    candidate.record["createdAt"] = nlohmann::json::parse(existing->created_at);
    candidate.created_at = existing->created_at;
    candidate.digest = content_digest(false, candidate.record);
  }
  if (existing && existing->content_digest == candidate.digest) return std::nullopt;
  return StoredRecord{.deleted = candidate.deleted,
                      .body = candidate.record.dump(),
                      .content_digest = std::move(candidate.digest),
                      .created_at = std::move(candidate.created_at)};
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

bool apply_push(Store& store, std::string_view account_id, std::vector<PushedRecord> records) {
  std::vector<Candidate> candidates;
  candidates.reserve(records.size());
  for (auto& pushed : records) candidates.push_back(candidate_of(std::move(pushed)));

  const auto batch = store.begin_records(account_id);
  bool pulled_content_changed = false;
  for (Candidate& candidate : candidates) {
    const auto stored = replacement(batch->find(candidate.kind, candidate.id), candidate);
    if (!stored) continue;
    batch->put(candidate.kind, candidate.id, *stored);
    pulled_content_changed = pulled_content_changed || is_pulled(candidate.kind);
  }
  batch->commit();
  return pulled_content_changed;
}

std::string pull_answer(Store& store, std::string_view account_id, std::int64_t now_ms) {
  const RecordBodies bodies = store.read_records(account_id, pulled_kinds);
  std::string answer = "{";
  for (RecordKind kind : pulled_kinds) {
    answer += '"';
    answer += record_kind_name(kind);
    answer += "\":[";
    bool first = true;
    for (const std::string& body : bodies.at(kind)) {
      if (!first) answer += ',';
      answer += body;
      first = false;
    }
    answer += "],";
  }
  answer += "\"serverTimestamp\":" + std::to_string(now_ms) + "}";
  return answer;
}

}  // namespace zembra::service::sync
