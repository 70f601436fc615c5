// Each signed-in account has a data folder of its own; "default" is the shared folder used while nobody
// is signed in, and never belongs to an account.

const ACCOUNT_FOLDER_PREFIX = "user_";

/** The data folder of an account. */
export function dataDirForAccount(accountId: string): string {
  return ACCOUNT_FOLDER_PREFIX + accountId;
}
