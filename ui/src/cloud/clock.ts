// This installation's id and the hybrid clock that stamps its changes (how stamps order is in model/rules/stamps).

import { DEVICE_ID_PATTERN } from "../model/rules/stamps";

const DEVICE_ID_KEY = "zembra_device_id";
const CLOCK_FLOOR_KEY = "zembra_clock_floor";
const CLOCK_OFFSET_KEY = "zembra_clock_offset";
const BASE64URL_DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

function randomDeviceId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (byte) => BASE64URL_DIGITS[byte & 63]).join("");
}

/** This installation's id, made once and kept in Web Storage. */
export function deviceIdIn(storage: Storage): string {
  const stored = storage.getItem(DEVICE_ID_KEY);
  if (stored && DEVICE_ID_PATTERN.test(stored)) return stored;
  const made = randomDeviceId();
  storage.setItem(DEVICE_ID_KEY, made);
  return made;
}

/**
 * A hybrid logical clock: each stamp is after every stamp it made and after every time it has seen from
 * other devices or the service, so a device whose clock lags still orders its change after what it saw.
 * Its wall reading is corrected by the offset to the service's clock learnt from the last answer, so a
 * device whose clock runs ahead neither wins over later changes elsewhere nor gets its stamps clamped by
 * the service. The floor and the offset are kept in Web Storage, so a restart with a clock set back cannot
 * reuse a stamp that was already pushed.
 */
export class HybridClock {
  private floor: number;
  private offset: number;

  constructor(
    private readonly storage: Storage,
    private readonly wallClock: () => number = () => Date.now(),
  ) {
    this.floor = finiteOr(storage.getItem(CLOCK_FLOOR_KEY), 0);
    this.offset = finiteOr(storage.getItem(CLOCK_OFFSET_KEY), 0);
  }

  /** A time seen elsewhere: later stamps order after it. */
  observe(ms: unknown): void {
    if (typeof ms === "number" && Number.isFinite(ms) && ms > this.floor) this.floor = ms;
  }

  /** The service's clock as an answer just told it. */
  observeServerTime(ms: unknown): void {
    if (typeof ms !== "number" || !Number.isFinite(ms)) return;
    this.observe(ms);
    this.offset = ms - this.wallClock();
    this.storage.setItem(CLOCK_OFFSET_KEY, String(this.offset));
  }

  /** A new stamp time, later than every one before it. */
  next(): number {
    this.floor = Math.max(Math.round(this.wallClock() + this.offset), this.floor + 1);
    this.storage.setItem(CLOCK_FLOOR_KEY, String(this.floor));
    return this.floor;
  }
}

function finiteOr(text: string | null, fallback: number): number {
  const value = text === null ? NaN : Number(text);
  return Number.isFinite(value) ? value : fallback;
}

export interface DeviceClock {
  deviceId: string;
  clock: HybridClock;
}

let pageClock: DeviceClock | null = null;

/** The page's device id and clock, made on first use. */
export function pageDeviceClock(): DeviceClock {
  pageClock ??= { deviceId: deviceIdIn(localStorage), clock: new HybridClock(localStorage) };
  return pageClock;
}
