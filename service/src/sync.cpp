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

std::string content_digest(bool deleted, nlohmann::json record) {
  record.erase("updatedAt");
  return crypto::digest((deleted ? "deleted:" : "live:") + record.dump());
}

// The stored form of a pushed record, or nothing when the stored one must stay.
std::optional<StoredRecord> replacement(const std::optional<StoredRecord>& existing, nlohmann::json record) {
  const bool deleted = is_tombstone(record);
  if (existing && existing->deleted) return std::nullopt;  // identifiers are never reused
  if (!deleted && existing && !existing->created_at.empty()) {
    record["createdAt"] = nlohmann::json::parse(existing->created_at);
  }
  std::string digest = content_digest(deleted, record);
  if (existing && existing->content_digest == digest) return std::nullopt;
  const auto created_at = record.find("createdAt");
  return StoredRecord{.deleted = deleted,
                      .body = record.dump(),
                      .content_digest = std::move(digest),
                      .created_at = deleted || created_at == record.end() ? std::string() : created_at->dump()};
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
  const auto batch = store.begin_records(account_id);
  bool pulled_content_changed = false;
  for (auto& [kind, record] : records) {
    const std::string id = record["id"].get<std::string>();
    auto stored = replacement(batch->find(kind, id), std::move(record));
    if (!stored) continue;
    batch->put(kind, id, *stored);
    pulled_content_changed = pulled_content_changed || is_pulled(kind);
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
