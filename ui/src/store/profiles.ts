// A profile is a signed-in account on this machine: its id names a data folder of
// its own and a few per-account marks in Web Storage. Appearance settings are the
// machine's, not the profile's.

import { readStored, writeStored } from "../model/rules/storage";

export { dataDirForAccount } from "../model/rules/dataFolders";

const CURRENCY_CONFIGURED_PREFIX = "zembra_currency_configured_";
const PLANNED_REMINDER_PREFIX = "zembra_planned_reminder_";

export function currencyConfiguredKey(accountId: string): string {
  return CURRENCY_CONFIGURED_PREFIX + accountId;
}

/** Holds the date key of the last day the planned-payment reminder was shown to the account. */
export function plannedReminderKey(accountId: string): string {
  return PLANNED_REMINDER_PREFIX + accountId;
}

export function readCurrencyConfiguredMark(storage: Storage, accountId: string): boolean {
  return readStored(storage, currencyConfiguredKey(accountId)) === "true";
}

/** The mark's second copy beside the document's; the document's copy alone also counts. */
export function writeCurrencyConfiguredMark(storage: Storage, accountId: string): void {
  // A refusing Web Storage leaves the document's own mark, which is enough.
  writeStored(storage, currencyConfiguredKey(accountId), "true");
}
