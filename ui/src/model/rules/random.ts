const BASE36_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
// Largest multiple of 36 that fits a byte: bytes at or above it are redrawn so every digit is equally likely.
const UNBIASED_BYTE_LIMIT = 252;

/** Cryptographically random base-36 characters, each digit equally likely. */
export function randomBase36(length: number): string {
  let text = "";
  const bytes = new Uint8Array(length * 2);
  while (text.length < length) {
    crypto.getRandomValues(bytes);
    for (const byte of bytes) {
      if (byte < UNBIASED_BYTE_LIMIT && text.length < length) text += BASE36_DIGITS[byte % 36];
    }
  }
  return text;
}
