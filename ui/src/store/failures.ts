// A failed store action reaches a view as a code, never as a text to show or match: the host's codes, and
// the store's own refusals. The view shows the code's text, or the action's own text when the code says
// nothing the user can act on.

import { hostFailureOf, type HostFailureCode } from "../host/bridge";
import type { TextKey } from "../ui/i18n";

export type FailureCode =
  | HostFailureCode
  /** The account's document could not be used, so no change is written until the user chooses. */
  | "no_document"
  /** The older transactions never joined, so a change that needs them was not made. */
  | "history_unread"
  /** No statement import of this session is left to take back. */
  | "nothing_to_undo"
  /** A category rule that cannot be used (empty or too long text, a bad pattern, a reversed amount range). */
  | "rule_invalid"
  /** A column mapping with a field out of its bounds (a column number, a setting too long). */
  | "mapping_invalid";

/** A refusal of the store's own, with its code. */
export class StoreFailure extends Error {
  constructor(
    readonly code: FailureCode,
    message: string,
  ) {
    super(message);
    this.name = "StoreFailure";
  }
}

/** Any rejection of a store action as its code; anything uncoded is "failed". */
export function failureCodeOf(error: unknown): FailureCode {
  return error instanceof StoreFailure ? error.code : hostFailureOf(error).code;
}

/** The text of each code; null where only the action's own text helps. */
const FAILURE_TEXTS: Readonly<Record<FailureCode, TextKey | null>> = {
  no_host: null,
  failed: null,
  unknown_command: null,
  invalid_argument: null,
  internal: null,
  refused: null,
  unavailable: "failure.unavailable",
  disk: "failure.disk",
  damaged: "failure.damaged",
  no_document: "failure.noDocument",
  history_unread: "failure.historyUnread",
  nothing_to_undo: null,
  rule_invalid: null,
  mapping_invalid: null,
};

/** The text key a view shows for a failed action, given the action's own text for failures without one. */
export function failureTextKey(error: unknown, fallback: TextKey): TextKey {
  return FAILURE_TEXTS[failureCodeOf(error)] ?? fallback;
}
