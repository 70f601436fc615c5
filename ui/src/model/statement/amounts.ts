// Amounts as banks write them: "1 234,56", "1.234,56", "1,234.56", "-12", "(12.00)", "12.00-", with
// currency signs or codes around them. Anything that is not plainly one number is refused rather
// than guessed, so "12,34,56" or "1e5" never turns into a wrong sum.

export type DecimalMark = "," | ".";

/** Spaces used as thousands marks: ordinary, no-break, narrow no-break and thin. */
const SPACES = /[ \u00A0\u202F\u2009]/g;
const MINUS_SIGNS = /^[-\u2212\u2013]/;
const TRAILING_MINUS = /[-\u2212\u2013]$/;
/** Currency symbols and codes banks put before or after the number. */
const CURRENCY = /^(?:[$€£¥₽₴₸₹¢]|[A-Za-z]{3}|руб\.?|р\.|р)\s*|\s*(?:[$€£¥₽₴₸₹¢]|[A-Za-z]{3}|руб\.?|р\.|р)$/giu;

const PLAIN = /^-?\d+(?:([.,])\d+)?$/;
/** Anything but digits, spaces, marks and signs: only then can a currency be around the number. */
const NOT_NUMERIC = /[^\d\s.,'()+\-\u2212\u2013]/;

/** The integer part with one kind of thousands mark between groups of three, or none. */
function integerDigits(text: string, thousands: string): string | null {
  if (/^\d+$/.test(text)) return text;
  const groups = text.split(thousands);
  if (groups.length < 2 || !/^\d{1,3}$/.test(groups[0])) return null;
  return groups.slice(1).every((group) => /^\d{3}$/.test(group)) ? groups.join("") : null;
}

/**
 * The signed amount a text says, with `decimalMark` as the decimal separator and the other mark
 * (or a space) as the thousands mark; null when it is not one finite number.
 */
export function parseAmount(raw: string, decimalMark: DecimalMark): number | null {
  // Most values are bare digits with at most a sign and a decimal mark; they need no more checks.
  const plain = PLAIN.exec(raw);
  if (plain && (plain[1] === undefined || plain[1] === decimalMark)) {
    const value = Number(decimalMark === "," ? raw.replace(",", ".") : raw);
    return value === 0 ? 0 : value;
  }
  const hasLetters = NOT_NUMERIC.test(raw);
  let text = hasLetters ? raw.trim().replace(CURRENCY, "").trim() : raw.trim();
  let negative = false;
  if (text.startsWith("(") && text.endsWith(")")) {
    negative = true;
    text = text.slice(1, -1).trim();
  }
  if (MINUS_SIGNS.test(text)) {
    negative = !negative;
    text = text.slice(1);
  } else if (text.startsWith("+")) {
    text = text.slice(1);
  } else if (TRAILING_MINUS.test(text)) {
    negative = !negative;
    text = text.slice(0, -1);
  }
  // A sign may stand between the currency and the number: "$-12", "-$12".
  if (hasLetters) text = text.replace(CURRENCY, "").trim();
  text = text.replace(SPACES, " ");
  const thousands = decimalMark === "," ? "." : ",";
  const parts = text.split(decimalMark);
  if (parts.length > 2) return null;
  const [whole, fraction] = parts;
  if (fraction !== undefined && !/^\d+$/.test(fraction)) return null;
  // The thousands mark is the other mark, a space, or the Swiss apostrophe; one kind per number.
  const spacer = [" ", "'"].find((mark) => whole.includes(mark));
  if (spacer && whole.includes(thousands)) return null;
  const digits = integerDigits(whole === "" && fraction !== undefined ? "0" : whole, spacer ?? thousands);
  if (digits === null) return null;
  const value = Number(`${digits}.${fraction ?? "0"}`);
  if (!Number.isFinite(value)) return null;
  return negative && value !== 0 ? -value : value;
}

/**
 * The decimal mark a column of amounts uses. A value with both marks, or with one mark not followed
 * by exactly three digits, tells; a mark repeated in one value is a thousands mark. Without any sign
 * either way the point is taken.
 */
export function guessDecimalMark(values: Iterable<string>): DecimalMark {
  let commaVotes = 0;
  let pointVotes = 0;
  for (const raw of values) {
    const text = raw.trim();
    const lastComma = text.lastIndexOf(",");
    const lastPoint = text.lastIndexOf(".");
    if (lastComma >= 0 && lastPoint >= 0) {
      if (lastComma > lastPoint) commaVotes++;
      else pointVotes++;
    } else if (lastComma >= 0) {
      if (text.indexOf(",") !== lastComma) pointVotes++;
      else if (!/^\d{3}(\D|$)/.test(text.slice(lastComma + 1))) commaVotes++;
    } else if (lastPoint >= 0) {
      if (text.indexOf(".") !== lastPoint) commaVotes++;
      else if (!/^\d{3}(\D|$)/.test(text.slice(lastPoint + 1))) pointVotes++;
    }
  }
  return commaVotes > pointVotes ? "," : ".";
}
