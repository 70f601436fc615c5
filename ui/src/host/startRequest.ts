// The one request a start makes before the page's script has loaded: an inline script in the page's head
// asks the host for the document of the folder loaded last, so the host answers, and the body arrives, while
// the script is still being read. The bridge takes that answer when it is for the folder the start wants.
// Kept free of imports: the page build reads it to write that inline script.

/** The list a start reads after its first screen: most of a long history's bytes, none of them shown first. */
export const LATER_LIST = "activities";

/** The start's early request: the last opened folder's document without the later list. */
export const START_DOCUMENT_ADDRESS = `zembra://app/documents?lastOpened=1&without=${LATER_LIST}`;

/** The header that names, percent-encoded, the folder an early answer holds. */
export const START_FOLDER_HEADER = "X-Zembra-Folder";

/** The inline script: only inside the host's page, so a plain browser never asks for a zembra: address. */
export const START_REQUEST_SCRIPT =
  `if (location.protocol === "zembra:") {` +
  ` performance.mark("zembra:document-requested");` +
  ` window.zembraStartDocument = fetch(${JSON.stringify(START_DOCUMENT_ADDRESS)})` +
  `.then((answer) => { performance.mark("zembra:document-answered"); return answer; }, () => null);` +
  ` }`;
