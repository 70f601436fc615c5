// Which reader a statement's text goes to, judged from its content: files are often misnamed
// (a bank's OFX saved as .txt, a CSV called .xls), so the extension is not asked.

import type { StatementFormat } from "./statement";

/** How far into the text the markers are looked for; headers and root elements come first. */
const HEAD_CHARS = 8192;

/** QIF field codes a line of a transaction list may start with. */
const QIF_CODES = new Set(["D", "T", "U", "P", "M", "L", "N", "C", "A", "S", "E", "$", "%", "^", "!"]);

function looksLikeQif(head: string): boolean {
  const lines = head
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .slice(0, 30);
  if (lines.length === 0) return false;
  if (/^!(type|account|option|clear)\b/i.test(lines[0])) return true;
  // A list without the type line: every line a QIF field, with at least a date and an amount.
  return (
    lines.every((line) => QIF_CODES.has(line[0])) &&
    lines.some((line) => line[0] === "D") &&
    lines.some((line) => line[0] === "T" || line[0] === "U")
  );
}

/**
 * The format of a statement's text, or "unknown" for markup that is no statement this app reads
 * (XML of another kind). Anything else is taken as delimited text.
 */
export function detectFormat(text: string): StatementFormat | "unknown" {
  const head = text.slice(0, HEAD_CHARS).replace(/^\uFEFF/, "");
  if (/^\s*OFXHEADER\s*:/i.test(head) || /<\?OFX\s/i.test(head) || /<OFX>/i.test(head)) return "ofx";
  if (/urn:iso:std:iso:20022:tech:xsd:camt\./i.test(head)) return "camt";
  if (looksLikeQif(head)) return "qif";
  if (/^\s*<(\?xml|[A-Za-z][\w:.-]*[\s>/])/.test(head)) return "unknown";
  return "csv";
}
