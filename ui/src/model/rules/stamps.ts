// The stamps that order versions of a record between devices: (updatedAt, deviceId), compared numerically
// and then byte-wise, the same order the service keeps. A missing deviceId counts as "".

/** What a device id may be, here and on the service. */
export const DEVICE_ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;

export interface Stamp {
  updatedAt: number;
  deviceId: string;
}

/** The stamp a record carries; records never stamped order before every stamped one. */
export function stampOf(record: { updatedAt?: unknown; deviceId?: unknown } | undefined | null): Stamp {
  const updatedAt = typeof record?.updatedAt === "number" && Number.isFinite(record.updatedAt) ? record.updatedAt : 0;
  return { updatedAt, deviceId: typeof record?.deviceId === "string" ? record.deviceId : "" };
}

/** Negative, zero or positive as `a` orders before, with or after `b`. */
export function compareStamps(a: Stamp, b: Stamp): number {
  if (a.updatedAt !== b.updatedAt) return a.updatedAt < b.updatedAt ? -1 : 1;
  // Byte-wise on ASCII ids: plain code-unit comparison, not the locale's.
  return a.deviceId < b.deviceId ? -1 : a.deviceId > b.deviceId ? 1 : 0;
}
