/*
 * Maps record kinds, token kinds and sign-in states to fixed names, and token kinds and states
 * back again. Reading a name back reuses the writing function, so each spelling stands in one
 * place.
 */
#include "store.hpp"

#include <stdexcept>

namespace zembra::service {

std::string_view record_kind_name(RecordKind kind) {
  switch (kind) {
    case RecordKind::profiles:
      return "profiles";
    case RecordKind::transactions:
      return "transactions";
    case RecordKind::categories:
      return "categories";
    case RecordKind::goals:
      return "goals";
    case RecordKind::planned_expenses:
      return "plannedExpenses";
    case RecordKind::activity_logs:
      return "activityLogs";
    case RecordKind::statement_rules:
      return "statementRules";
    case RecordKind::column_mappings:
      return "columnMappings";
    case RecordKind::deleted_imports:
      return "deletedImports";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new kind lacks a name.
  throw std::logic_error("unknown record kind");
}

// Everything but access is written as "refresh", so a third kind would need a branch of its own.
std::string_view token_kind_name(TokenKind kind) { return kind == TokenKind::access ? "access" : "refresh"; }

TokenKind token_kind_from(std::string_view name) {
  if (name == token_kind_name(TokenKind::access)) return TokenKind::access;
  if (name == token_kind_name(TokenKind::refresh)) return TokenKind::refresh;
  throw std::runtime_error("Unknown token kind in the database");
}

std::string_view sign_in_state_name(SignInState state) {
  switch (state) {
    case SignInState::pending:
      return "pending";
    case SignInState::signed_in:
      return "signed_in";
    case SignInState::cancelled:
      return "cancelled";
    case SignInState::consumed:
      return "consumed";
    case SignInState::refused:
      return "refused";
  }
  throw std::logic_error("unknown sign-in state");
}

SignInState sign_in_state_from(std::string_view name) {
  // A new state must join this list too, or it could be written but would throw when read back.
  for (auto state : {SignInState::pending, SignInState::signed_in, SignInState::cancelled, SignInState::consumed,
                     SignInState::refused}) {
    if (sign_in_state_name(state) == name) return state;
  }
  throw std::runtime_error("Unknown sign-in state in the database");
}

}  // namespace zembra::service
