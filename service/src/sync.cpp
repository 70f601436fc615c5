/*
 * Turns a pushed JSON body into checked records, merges them with an account's stored ones, and
 * writes the answer to a pull. parse_push limits the body and streams it through PushReader, which
 * checks each record and gives it a stamp and a digest. apply_push then keeps one version per
 * record, compares it with the stored one inside a RecordBatch and commits the winners together.
 * pull_answer pastes stored bodies into JSON and ends with a cursor; sent back, that cursor limits
 * the next pull to later changes.
 */
#include "sync.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>
#include <unordered_map>

#include "crypto.hpp"
#include "http_types.hpp"
#include "json_input.hpp"

namespace zembra::service::sync {
namespace {

// Counts bytes for a record's own id, but characters for importId and categoryId, which go through
// text_of_at_most.
constexpr std::size_t max_id_length = 200;
constexpr std::size_t max_device_id_length = 64;
constexpr std::size_t lookup_slice = 20'000;

// Also sets the order of the lists in a pull's answer. It must agree with is_pulled, or a push
// would misreport whether there is news to pull.
const std::vector<RecordKind> pulled_kinds{
    RecordKind::transactions, RecordKind::categories,      RecordKind::goals,           RecordKind::planned_expenses,
    RecordKind::profiles,     RecordKind::statement_rules, RecordKind::column_mappings, RecordKind::deleted_imports};

// Activity logs are stored but not handed out by a pull, so a change to them is no news for other
// devices.
bool is_pulled(RecordKind kind) { return kind != RecordKind::activity_logs; }

// Names the place in the body for the client, as in "transactions[3] needs a string id", and ends
// the whole push with a 400.
[[noreturn]] void reject(std::string_view list, std::size_t index, std::string_view problem) {
  throw ApiError(http::status::bad_request,
                 std::string(list) + "[" + std::to_string(index) + "] " + std::string(problem));
}

bool is_device_id(const std::string& text) {
  // The lambda takes an unsigned char because std::isalnum is undefined for the negative values a
  // plain char may have.
  return !text.empty() && text.size() <= max_device_id_length &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

// Checks what pushed_record later reads without checking again, so it must run first. A null
// isDeleted, updatedAt or deviceId counts as absent. Each type is tested before get_ref, which
// would throw a library error instead of an ApiError.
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

// An absent or null isDeleted means a live record.
bool is_tombstone(const nlohmann::json& record) {
  const auto deleted = record.find("isDeleted");
  return deleted != record.end() && deleted->is_boolean() && deleted->get<bool>();
}

// ---- The fields of the statement import's records, which every device reads back as they are ----------

constexpr std::size_t max_rule_text_chars = 200;
constexpr std::size_t max_name_chars = 200;
constexpr std::size_t max_short_text_chars = 20;
constexpr std::int64_t max_column = 1000;

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). "é" is C3 A9: C3
// counts, A9 masked with C0 gives 80 and does not, so the result is 1.
std::size_t utf8_chars(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// A field that must be present, or may be absent or null.
enum class Presence { required, optional };

// Checks one field; answers the problem, or "" when the field is well formed.
using FieldCheck = std::string (*)(const nlohmann::json&);

std::string text_of_at_most(const nlohmann::json& value, std::size_t chars, bool may_be_empty) {
  if (!value.is_string()) return "must be a string";
  const auto& text = value.get_ref<const std::string&>();
  if (!may_be_empty && text.empty()) return "must not be empty";
  if (utf8_chars(text) > chars) return "must be at most " + std::to_string(chars) + " characters";
  return {};
}

// A value that is not a string gets the same answer as an unlisted one, for example "must be one
// of income, expense".
std::string one_of(const nlohmann::json& value, std::initializer_list<std::string_view> allowed) {
  if (value.is_string() &&
      std::find(allowed.begin(), allowed.end(), value.get_ref<const std::string&>()) != allowed.end()) {
    return {};
  }
  std::string names;
  for (std::string_view name : allowed) names += (names.empty() ? "" : ", ") + std::string(name);
  return "must be one of " + names;
}

// One row of a kind's table. The check is a plain function pointer, so its lambdas may capture
// nothing, and it is called only with a value that is present and not null.
struct FieldRule {
  std::string_view name;
  Presence presence;
  FieldCheck check;
};

// Other fields of a transaction pass through unchecked.
const FieldRule transaction_fields[] = {
    {"importId", Presence::optional, [](const nlohmann::json& v) { return text_of_at_most(v, max_id_length, false); }},
};

const FieldRule statement_rule_fields[] = {
    {"field", Presence::required,
     [](const nlohmann::json& v) {
       return one_of(v, {"description", "payee", "any"});
     }},
    {"match", Presence::required,
     [](const nlohmann::json& v) {
       return one_of(v, {"contains", "equals", "pattern"});
     }},
    {"text", Presence::required,
     [](const nlohmann::json& v) { return text_of_at_most(v, max_rule_text_chars, false); }},
    {"categoryId", Presence::required,
     [](const nlohmann::json& v) { return text_of_at_most(v, max_id_length, false); }},
    {"order", Presence::required,
     [](const nlohmann::json& v) { return v.is_number() ? "" : std::string("must be a number"); }},
    {"sign", Presence::optional,
     [](const nlohmann::json& v) {
       return one_of(v, {"income", "expense"});
     }},
    {"minAmount", Presence::optional,
     [](const nlohmann::json& v) {
       return v.is_number() && v.get<double>() >= 0 ? "" : std::string("must be a number of at least 0");
     }},
    {"maxAmount", Presence::optional,
     [](const nlohmann::json& v) {
       return v.is_number() && v.get<double>() >= 0 ? "" : std::string("must be a number of at least 0");
     }},
};

std::string column_number(const nlohmann::json& v) {
  // A number written as 3.0 parses as floating point and is refused. An unsigned value above the
  // int64 range turns negative in the conversion and fails the first comparison.
  return v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= max_column
             ? ""
             : "must be a column number from 0 to " + std::to_string(max_column);
}

// Empty text is allowed here, so a required delimiter, quote or encoding must be present but may
// be "".
std::string short_text(const nlohmann::json& v) { return text_of_at_most(v, max_short_text_chars, true); }

const FieldRule column_mapping_fields[] = {
    {"name", Presence::required, [](const nlohmann::json& v) { return text_of_at_most(v, max_name_chars, true); }},
    {"headerFingerprint", Presence::required,
     [](const nlohmann::json& v) { return text_of_at_most(v, max_name_chars, true); }},
    {"delimiter", Presence::required, short_text},
    {"quote", Presence::required, short_text},
    {"encoding", Presence::required, short_text},
    {"hasHeader", Presence::required,
     [](const nlohmann::json& v) { return v.is_boolean() ? "" : std::string("must be true or false"); }},
    {"flipSign", Presence::required,
     [](const nlohmann::json& v) { return v.is_boolean() ? "" : std::string("must be true or false"); }},
    {"dateOrder", Presence::required,
     [](const nlohmann::json& v) {
       return one_of(v, {"DMY", "MDY", "YMD"});
     }},
    {"decimalMark", Presence::required,
     [](const nlohmann::json& v) {
       return one_of(v, {",", "."});
     }},
    {"dateColumn", Presence::required, column_number},
    {"amountColumn", Presence::optional, column_number},
    {"debitColumn", Presence::optional, column_number},
    {"creditColumn", Presence::optional, column_number},
    {"descriptionColumn", Presence::optional, column_number},
    {"payeeColumn", Presence::optional, column_number},
    {"categoryColumn", Presence::optional, column_number},
    {"externalIdColumn", Presence::optional, column_number},
};

// The spans point at arrays that live as long as the program. Kinds without a table get an empty
// span, so check_fields accepts their records as they are.
std::span<const FieldRule> field_rules(RecordKind kind) {
  switch (kind) {
    case RecordKind::transactions:
      return transaction_fields;
    case RecordKind::statement_rules:
      return statement_rule_fields;
    case RecordKind::column_mappings:
      return column_mapping_fields;
    default:
      return {};
  }
}

// The fields a kind's live records must hold in a form every device reads; tombstones hold none.
void check_fields(RecordKind kind, std::string_view list, std::size_t index, const nlohmann::json& record) {
  if (is_tombstone(record)) return;
  for (const FieldRule& rule : field_rules(kind)) {
    const auto found = record.find(std::string(rule.name));
    // Null is treated like a missing field: refused when required, skipped when optional, and so
    // not passed to the rule's check.
    const bool missing = found == record.end() || found->is_null();
    if (missing) {
      if (rule.presence == Presence::required) reject(list, index, "needs " + std::string(rule.name));
      continue;
    }
    const std::string problem = rule.check(*found);
    if (!problem.empty()) reject(list, index, std::string(rule.name) + " " + problem);
  }
}

std::int64_t stamp_of(const nlohmann::json& record) {
  const auto found = record.find("updatedAt");
  if (found == record.end() || found->is_null()) return 0;  // older than any stamped version
  if (found->is_number_integer()) return found->get<std::int64_t>();
  if (found->is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(found->get<std::uint64_t>(), INT64_MAX));
  }
  const double value = found->get<double>();
  // Bounds come before the cast, since converting a double outside the int64 range is undefined.
  // Within them fractions round down: 1.9 gives 1 and -1.5 gives -2.
  if (!(value > -9.2e18)) return INT64_MIN;
  return value < 9.2e18 ? static_cast<std::int64_t>(std::floor(value)) : INT64_MAX;
}

// The digest of what a record says, its stamp aside: equal digests mean no news for other devices.
std::string content_digest(bool deleted, const nlohmann::json& record) {
  // Works on a copy, as the caller still needs both fields in the body. Objects keep their keys
  // sorted, so the order in which a client sent them does not alter the digest.
  nlohmann::json content = record;
  content.erase("updatedAt");
  content.erase("deviceId");
  return crypto::digest((deleted ? "deleted:" : "live:") + content.dump());
}

// Values inside the body's top-level lists (those of unknown keys too), counted without
// parsing: a body past the cap is refused before a single record is built.
std::size_t listed_values(std::string_view body) {
  std::size_t depth = 0, values = 0;
  bool list_empty = true;
  scan_outside_strings(body, [&](char c) {
    // Tested before the depth changes, so the bracket that opens a list is not taken for its first
    // value. The first non-blank character counts one and each comma at this depth one more:
    // [{...},{...}] gives 2, while [] gives 0.
    if (depth == 2 && list_empty && c != ']' && c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      list_empty = false;
      ++values;
    }
    if (c == '{' || c == '[') {
      if (++depth == 2) list_empty = true;
    } else if (c == '}' || c == ']')
      --depth;
    else if (c == ',' && depth == 2)
      ++values;
    return true;
  });
  return values;
}

[[noreturn]] void too_many_records(std::size_t max_records) {
  throw ApiError(http::status::payload_too_large,
                 "A push may carry at most " + std::to_string(max_records) + " records");
}

// Turns a checked record into its merge form. A stamp further ahead than max_clock_lead_ms is
// replaced by now_ms, since a device with a fast clock would otherwise beat later edits from
// others; the stamp it sent is kept for restamped_records.
PushedRecord pushed_record(RecordKind kind, nlohmann::json record, std::int64_t now_ms) {
  const std::int64_t sent_at = stamp_of(record);
  const bool too_far_ahead = sent_at > now_ms + max_clock_lead_ms;
  PushedRecord pushed{.kind = kind,
                      .id = record["id"].get<std::string>(),
                      .deleted = is_tombstone(record),
                      .updated_at = too_far_ahead ? now_ms : sent_at,
                      .sent_updated_at = too_far_ahead ? std::optional(sent_at) : std::nullopt,
                      .device_id = record.value("deviceId", nlohmann::json()).is_string()
                                       ? record["deviceId"].get<std::string>()
                                       : std::string(),
                      .body = {},
                      .created_at = {},
                      .digest = {}};
  // Must precede the dump below, so that the stored body carries the same stamp the merge
  // compares.
  if (too_far_ahead) record["updatedAt"] = pushed.updated_at;
  const auto created_at = record.find("createdAt");
  // Kept as JSON text, so any type of value survives. A tombstone's createdAt is ignored here;
  // replacement carries the stored one over.
  if (!pushed.deleted && created_at != record.end()) pushed.created_at = created_at->dump();
  pushed.digest = content_digest(pushed.deleted, record);
  pushed.body = record.dump();
  return pushed;
}

// Builds the records of a push from the parser's events one at a time, so that a huge body
// never becomes one document in memory and the record cap stops it early.
class PushReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  PushReader(std::size_t max_records, std::int64_t now_ms) : max_records_(max_records), now_ms_(now_ms) {}

  // Moves the records out, so call it once, after parsing has ended.
  std::vector<PushedRecord> take() { return std::move(records_); }

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(std::move(v)); }
  bool binary(binary_t& v) override { return value(std::move(v)); }
  bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
  bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // A key of the body's object selects the list to read. An unknown key leaves list_ empty, and
    // everything below it is then passed over without being built.
    if (depth_ == 1) {
      list_.reset();
      index_in_list_ = 0;
      for (RecordKind kind : all_record_kinds) {
        if (record_kind_name(kind) == name) list_ = kind;
      }
    } else if (!building_.empty()) {
      // Held until the next value or container arrives. add uses it at once, so keys of a nested
      // object may overwrite it.
      key_ = std::move(name);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Throws instead of returning false; as the other handlers return true or throw, parse_push
    // need not look at the parser's result.
    throw ApiError(http::status::bad_request, "Malformed JSON");
  }

 private:
  // Levels: 1 the body's object, 2 a list, 3 a record, deeper inside a record.
  bool value(nlohmann::json v) {
    if (depth_ == 0) throw ApiError(http::status::bad_request, "The body must be a JSON object");
    if (depth_ == 1 && list_) not_a_list();
    if (!building_.empty()) {
      add(std::move(v));
    } else if (depth_ == 2 && list_) {
      // A bare value in a known list goes through the same checks, so "goals":[7] is refused as
      // "goals[0] must be an object".
      record(std::move(v));
    }
    return true;
  }

  bool open(nlohmann::json container) {
    if (depth_ == 0 && !container.is_object()) {
      throw ApiError(http::status::bad_request, "The body must be a JSON object");
    }
    if (depth_ == 1 && list_ && !container.is_array()) not_a_list();
    if (!building_.empty()) {
      // The pointer stays valid while the child is open: values are added to the innermost
      // container alone, so its parent's array cannot grow and move it.
      building_.push_back(add(std::move(container)));
    } else if (depth_ == 2 && list_) {
      current_ = std::move(container);
      building_.push_back(&current_);
    }
    // Counted inside skipped lists too, so that close knows when such a list ends.
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (!building_.empty()) {
      building_.pop_back();
      // The last open container was the record itself, now complete. For {"goals":[{"id":"a"}]}
      // the depth is back at 2 here, so list_ still names goals when record needs it; the list's
      // own end brings it to 1 and clears list_.
      if (building_.empty()) record(std::move(current_));
    }
    if (depth_ == 1) list_.reset();
    return true;
  }

  nlohmann::json* add(nlohmann::json v) {
    nlohmann::json& parent = *building_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // Assignment lets the last value win when an object repeats a key.
    return &(parent[key_] = std::move(v));
  }

  void record(nlohmann::json v) {
    const auto name = record_kind_name(*list_);
    // Counts across all known lists together and comes before the checks, so no record past the
    // cap is converted.
    if (records_.size() >= max_records_) too_many_records(max_records_);
    check_record(name, index_in_list_, v);
    // The index advances here and not in the check above, so both report the same position.
    check_fields(*list_, name, index_in_list_++, v);
    records_.push_back(pushed_record(*list_, std::move(v), now_ms_));
  }

  [[noreturn]] void not_a_list() const {
    throw ApiError(http::status::bad_request, std::string(record_kind_name(*list_)) + " must be a list");
  }

  std::size_t max_records_;
  std::int64_t now_ms_;
  std::size_t depth_ = 0;
  std::optional<RecordKind> list_;  // the known list being read
  std::size_t index_in_list_ = 0;
  nlohmann::json current_;                 // the record being built
  std::vector<nlohmann::json*> building_;  // its open containers, innermost last
  std::string key_;
  std::vector<PushedRecord> records_;
};

// The later stamp wins, and on a tie the greater device id: (100, "b") beats (100, "a"). The
// winner does not depend on arrival order, and an equal pair is not newer, so repeating a push
// writes nothing.
bool is_newer(const PushedRecord& candidate, const StoredRecord& stored) {
  return std::tie(candidate.updated_at, candidate.device_id) > std::tie(stored.updated_at, stored.device_id);
}

// A push may name one record twice: only its greatest version counts, at its first place.
std::vector<PushedRecord> newest_per_record(std::vector<PushedRecord> candidates) {
  std::unordered_map<std::string, std::size_t> places;
  std::vector<PushedRecord> newest;
  newest.reserve(candidates.size());
  for (PushedRecord& candidate : candidates) {
    // try_emplace leaves an existing entry alone, so the map keeps the first place. Versions
    // stamped 5, 9 and 7 of one record end as the 9 at the place of the 5. Kind names hold no
    // slash, so the joined key is unambiguous.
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
std::optional<StoredRecord> replacement(const std::optional<StoredRecord>& existing, PushedRecord& candidate) {
  // On a tie or an older stamp the stored version stays.
  if (existing && !is_newer(candidate, *existing)) return std::nullopt;
  if (existing && !existing->created_at.empty()) {
    // The createdAt first stored outlives later edits, even one that omits it. Putting it back
    // changes the content, so digest and body are made anew; with the old digest an unchanged
    // record would look like news.
    if (!candidate.deleted && existing->created_at != candidate.created_at) {
      nlohmann::json record = nlohmann::json::parse(candidate.body);
      record["createdAt"] = nlohmann::json::parse(existing->created_at);
      candidate.digest = content_digest(false, record);
      candidate.body = record.dump();
    }
    // Without this, a record deleted and later revived would lose its first createdAt.
    candidate.created_at = existing->created_at;  // kept through a tombstone too
  }
  // Empties the candidate's strings except its id, which apply_push still needs for put.
  return StoredRecord{.deleted = candidate.deleted,
                      .updated_at = candidate.updated_at,
                      .device_id = std::move(candidate.device_id),
                      .body = std::move(candidate.body),
                      .content_digest = std::move(candidate.digest),
                      .created_at = std::move(candidate.created_at)};
}

// Cursors name the account they belong to, so one sent to another account reads everything.
std::string account_tag(std::string_view account_id) { return crypto::digest(account_id).substr(0, 8); }

std::string cursor_of(std::string_view account_id, std::int64_t change_number) {
  return std::to_string(change_number) + "." + account_tag(account_id);
}

// Answers nothing for a cursor that is empty, malformed or of another account, and read_records
// then returns all records instead of an error.
std::optional<std::int64_t> change_number_of(std::string_view account_id, std::string_view cursor) {
  const auto dot = cursor.find('.');
  // At most 18 digits are accepted, which always fit an int64, so std::stoll below cannot
  // overflow.
  if (dot == std::string_view::npos || dot == 0 || dot > 18) return std::nullopt;
  const std::string_view number = cursor.substr(0, dot);
  if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (cursor.substr(dot + 1) != account_tag(account_id)) return std::nullopt;
  return std::stoll(std::string(number));
}

}  // namespace

std::vector<PushedRecord> parse_push(std::string_view body, std::size_t max_records, std::int64_t now_ms) {
  // The cheap scans over the raw text come first, so too deep or too long a body is refused before
  // any JSON value is built.
  require_nesting_within_limit(body);
  if (listed_values(body) > max_records) too_many_records(max_records);
  PushReader reader(max_records, now_ms);
  nlohmann::json::sax_parse(body, &reader);
  return reader.take();
}

nlohmann::json restamped_records(const std::vector<PushedRecord>& records) {
  nlohmann::json restamped = nlohmann::json::array();
  for (const PushedRecord& record : records) {
    // Reports just the records whose stamp was replaced, so that the client can learn the value
    // the server uses.
    if (!record.sent_updated_at) continue;
    restamped.push_back({{"list", record_kind_name(record.kind)},
                         {"id", record.id},
                         {"sentUpdatedAt", *record.sent_updated_at},
                         {"updatedAt", record.updated_at}});
  }
  return restamped;
}

bool apply_push(Store& store, std::string_view account_id, std::vector<PushedRecord> records) {
  // Done before the batch begins, so each key is looked up and put at most once and the account is
  // held for less time.
  std::vector<PushedRecord> candidates = newest_per_record(std::move(records));
  // Opened before the lookups, so what they read cannot be changed by another batch before commit.
  // An exception on the way drops the batch with nothing kept.
  const auto batch = store.begin_records(account_id);
  bool pulled_content_changed = false;
  // Looked up in slices, so that a huge push holds a bounded number of stored versions at once.
  for (std::size_t first = 0; first < candidates.size(); first += lookup_slice) {
    const std::size_t end = std::min(candidates.size(), first + lookup_slice);
    std::vector<RecordKey> keys;
    keys.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) keys.push_back({candidates[i].kind, candidates[i].id});
    const auto existing = batch->find(keys);
    for (std::size_t i = first; i < end; ++i) {
      PushedRecord& candidate = candidates[i];
      // Answers come in the order of the keys, counted from the slice's start: candidate 20,005
      // lies in the second slice, at index 5.
      const auto& stored_before = existing[i - first];
      const auto stored = replacement(stored_before, candidate);
      if (!stored) continue;
      batch->put(candidate.kind, candidate.id, *stored);
      // A newer stamp on equal content is stored, so later comparisons use it, but does not count
      // as a change to pull.
      const bool content_changed = !stored_before || stored_before->content_digest != stored->content_digest;
      pulled_content_changed = pulled_content_changed || (content_changed && is_pulled(candidate.kind));
    }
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
    // at() throws when a kind is missing, so read_records must return an entry for each kind asked
    // for, even an empty one. Bodies are stored JSON text and are appended without parsing.
    for (const std::string& body : changes.bodies.at(kind)) {
      if (!first) answer += ',';
      answer += body;
      first = false;
    }
    // The comma after the last list is valid because the cursor follows.
    answer += "],";
  }
  // Uses the change number of the same read, so a change committed after it has a higher number
  // and comes with the next pull.
  answer += "\"cursor\":\"" + cursor_of(account_id, changes.change_number) + "\",";
  answer += "\"serverTimestamp\":" + std::to_string(now_ms) + "}";
  return answer;
}

}  // namespace zembra::service::sync
