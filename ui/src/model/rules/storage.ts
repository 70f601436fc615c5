// Web Storage may be full, disabled or blocked; a read or a remembered mark must never stop the page.

/** The stored text of a key, or null when there is none or the storage refuses. */
export function readStored(storage: Pick<Storage, "getItem">, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** Stores a text; false when the storage refuses, which callers treat as "not remembered". */
export function writeStored(storage: Pick<Storage, "setItem">, key: string, value: string): boolean {
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}
