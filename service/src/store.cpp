#include "store.hpp"

#include <stdexcept>

namespace zembra::service {

std::string_view record_kind_name(RecordKind kind) {
  switch (kind) {
    case RecordKind::profiles: return "profiles";
    case RecordKind::transactions: return "transactions";
    case RecordKind::categories: return "categories";
    case RecordKind::goals: return "goals";
    case RecordKind::planned_expenses: return "plannedExpenses";
    case RecordKind::activity_logs: return "activityLogs";
  }
  throw std::logic_error("unknown record kind");
}

}  // namespace zembra::service
