// The one request a start makes before the page's script has loaded: an inline script in the page's head
// asks the host for the document of the folder loaded last, so the host answers, and the body arrives, while
// the script is still being read. The bridge takes that answer when it is for the folder the start wants.
// Kept free of imports: the page build reads it to write that inline script.

/** The list a start reads after its first screen: most of a long history's bytes, none of them shown first. */
export const LATER_LIST = "activities";

/**
 * A list whose records older than a month wait too: the answer holds its records of that month on, and
 * `olderFields` (only those fields of the others) is asked for beside it. `from` is "YYYY-MM".
 */
export interface RecentPart {
  list: string;
  by: string;
  from: string;
}

export interface OlderRecords {
  part: RecentPart;
  fields: readonly string[];
}

/** The header that says how many of the list's records an answer with a recent part left out. */
export const OLDER_HEADER = "X-Zembra-Older";
/** The header beside it with the identity of those records' texts. */
export const OLDER_DIGEST_HEADER = "X-Zembra-Older-Digest";

export function recentQuery({ list, by, from }: RecentPart): string {
  return `recent=${encodeURIComponent(list)}&by=${encodeURIComponent(by)}&from=${encodeURIComponent(from)}`;
}

export function olderFieldsQuery({ part, fields }: OlderRecords): string {
  return `${recentQuery(part)}&olderFields=${fields.map(encodeURIComponent).join(",")}`;
}

/** The start's early requests name no folder: the host answers for the one opened last. */
const LAST_OPENED_ADDRESS = "zembra://app/documents?lastOpened=1";

/** The header that names, percent-encoded, the folder an early answer holds. */
export const START_FOLDER_HEADER = "X-Zembra-Folder";

/**
 * The inline script: only inside the host's page, so a plain browser never asks for a zembra: address. It asks
 * for the document with `older`'s list from this month on (local time, as the first screen's month) and for
 * the fields of the older records, both at once.
 */
export function startRequestScript(older: { part: Omit<RecentPart, "from">; fields: readonly string[] }): string {
  // The month is the script's own: each address is written with a stand-in, then split around it.
  const marker = "MONTH";
  const part = (): RecentPart => ({ ...older.part, from: marker });
  const address = (query: string) => JSON.stringify(`${LAST_OPENED_ADDRESS}&${query}`).split(marker).join(`" + from + "`);
  return (
    `if (location.protocol === "zembra:") {` +
    ` performance.mark("zembra:document-requested");` +
    ` const now = new Date();` +
    ` const from = now.getFullYear() + "-" + String(now.getMonth() + 1).padStart(2, "0");` +
    ` window.zembraStartDocument = { from,` +
    ` document: fetch(${address(`without=${LATER_LIST}&${recentQuery(part())}`)})` +
    `.then((answer) => { performance.mark("zembra:document-answered"); return answer; }, () => null),` +
    ` older: fetch(${address(olderFieldsQuery({ part: part(), fields: older.fields }))}).catch(() => null) };` +
    ` }`
  );
}
