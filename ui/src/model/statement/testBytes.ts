// Byte fixtures for the statement readers' tests: text in the encodings banks use, which the
// platform can decode but not encode.

/** Encodes text in a single-byte code page by inverting the platform's decoder. */
export function encodeSingleByte(text: string, encoding: string): Uint8Array {
  const decoder = new TextDecoder(encoding);
  const byChar = new Map<string, number>();
  for (let byte = 0; byte < 256; byte++) byChar.set(decoder.decode(new Uint8Array([byte])), byte);
  return Uint8Array.from([...text], (char) => {
    const byte = byChar.get(char);
    if (byte === undefined) throw new Error(`${char} is not in ${encoding}`);
    return byte;
  });
}

export function encodeUtf16(text: string, littleEndian: boolean, bom: boolean): Uint8Array {
  const units = [...((bom ? "\uFEFF" : "") + text)].flatMap((char) => {
    const code = char.charCodeAt(0);
    return littleEndian ? [code & 0xff, code >> 8] : [code >> 8, code & 0xff];
  });
  return Uint8Array.from(units);
}

export const utf8 = (text: string) => new TextEncoder().encode(text);
