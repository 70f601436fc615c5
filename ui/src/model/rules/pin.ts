import type { Settings, ZembraDocument } from "../document";

const PIN_LENGTH = 4;

/** A PIN counts only when it is four characters after trimming; anything else is no PIN. */
export function normalizePin(value: unknown): string | null {
  const pin = typeof value === "string" ? value.trim() : "";
  return pin.length === PIN_LENGTH ? pin : null;
}

export function pinOf(settings: Pick<Settings, "pinCode"> | undefined): string | null {
  return normalizePin(settings?.pinCode);
}

export function hasPin(document: Pick<ZembraDocument, "settings">): boolean {
  return pinOf(document.settings) !== null;
}
