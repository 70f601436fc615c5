// A goal's saved amount as tallies per device, so that money moved on two devices at once adds up when
// their versions of the goal meet. `currentAmount` stays the amount every reader uses: it is always written
// as the base plus what every device put in, less what every device took out, never below 0. It follows
// movements as they are made and is never recomputed from the transactions.
//
// Tallies only grow, so two versions merge by taking, per device, the larger tally: a join, which gives
// the same result in any order and when repeated. Tallies count against one base, read from one version
// of the goal (named by that version's stamp). A version without tallies (an older device's, an import's)
// stands for its own amount as a base of its own; of two bases the one read from the later version wins
// with its tallies, which keeps what the later writer saw, as plain last-writer-wins would.

import type { DeviceTally, Goal, GoalMovements } from "../document";
import { toAmount } from "./numbers";
import { DEVICE_ID_PATTERN, compareStamps, stampOf, type Stamp } from "./stamps";

const MAX_DEVICES = 1000;
const MAX_REVERSALS = 100_000;
const MAX_ID_LENGTH = 200;
/** Float sums of money may differ in their last bits from the amount written from them. */
const SAME_AMOUNT_TOLERANCE = 1e-6;

const isCount = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value >= 0;

/** Tallies as stored or pulled; undefined when the value is not a whole, well-formed set of them. */
export function readMovements(value: unknown): GoalMovements | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const { base, baseUpdatedAt, baseDeviceId, byDevice } = value as Record<string, unknown>;
  if (!isCount(base) || typeof baseUpdatedAt !== "number" || !Number.isFinite(baseUpdatedAt)) return undefined;
  if (typeof baseDeviceId !== "string" || (baseDeviceId !== "" && !DEVICE_ID_PATTERN.test(baseDeviceId))) return undefined;
  if (typeof byDevice !== "object" || byDevice === null || Array.isArray(byDevice)) return undefined;
  const entries = Object.entries(byDevice);
  if (entries.length > MAX_DEVICES) return undefined;
  const tallies: Array<[string, DeviceTally]> = [];
  for (const [deviceId, tally] of entries) {
    if (!DEVICE_ID_PATTERN.test(deviceId) || typeof tally !== "object" || tally === null) return undefined;
    const { added, removed } = tally as Record<string, unknown>;
    if (!isCount(added) || !isCount(removed)) return undefined;
    tallies.push([deviceId, { added, removed }]);
  }
  const reversals = readReversals((value as Record<string, unknown>).reversals);
  if (reversals === null) return undefined;
  return { base, baseUpdatedAt, baseDeviceId, byDevice: Object.fromEntries(tallies), ...(reversals && { reversals }) };
}

/** Undefined when there are none, null when they are malformed. */
function readReversals(value: unknown): Record<string, number> | undefined | null {
  if (value === undefined) return undefined;
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const entries = Object.entries(value);
  if (entries.length > MAX_REVERSALS) return null;
  for (const [id, delta] of entries) {
    if (!id || id.length > MAX_ID_LENGTH || typeof delta !== "number" || !Number.isFinite(delta)) return null;
  }
  return entries.length ? Object.fromEntries(entries) : undefined;
}

function baseStamp(movements: GoalMovements): Stamp {
  return { updatedAt: movements.baseUpdatedAt, deviceId: movements.baseDeviceId };
}

/** The goal's tallies; a goal without them counts from its own amount, as read from this very version. */
export function movementsOf(goal: Goal): GoalMovements {
  return readMovements(goal.movements) ?? freshMovements(goal);
}

function freshMovements(goal: Goal): GoalMovements {
  const { updatedAt, deviceId } = stampOf(goal);
  return { base: Math.max(0, toAmount(goal.currentAmount)), baseUpdatedAt: updatedAt, baseDeviceId: deviceId, byDevice: {} };
}

/** Base plus every device's net movement, never below 0 (summed in device order, the same on every device). */
export function savedAmount(movements: GoalMovements): number {
  return Math.max(0, movements.base + netMovement(movements));
}

function netMovement(movements: GoalMovements): number {
  let net = 0;
  for (const deviceId of Object.keys(movements.byDevice).sort()) {
    const { added, removed } = movements.byDevice[deviceId];
    net += added - removed;
  }
  for (const id of Object.keys(movements.reversals ?? {}).sort()) net += movements.reversals![id];
  return net;
}

/** Of two reversals of one transaction (its amount edited on one device first), the larger one; the same on every device. */
function joinedReversal(a: number, b: number): number {
  return Math.abs(a) !== Math.abs(b) ? (Math.abs(a) > Math.abs(b) ? a : b) : Math.max(a, b);
}

const sameAmount = (a: number, b: number) => Math.abs(a - b) <= SAME_AMOUNT_TOLERANCE * Math.max(1, Math.abs(a), Math.abs(b));

/** The join of two sets of tallies: the later base with its tallies, or on one base the larger tally per device. */
export function joinMovements(a: GoalMovements, b: GoalMovements): GoalMovements {
  const order = compareStamps(baseStamp(a), baseStamp(b));
  if (order !== 0) return order > 0 ? a : b;
  // Device ids are keys from the wire: a Map keeps one named "__proto__" a plain entry.
  const byDevice = new Map<string, DeviceTally>(Object.entries(a.byDevice));
  for (const [deviceId, tally] of Object.entries(b.byDevice)) {
    const held = byDevice.get(deviceId);
    byDevice.set(deviceId, held ? { added: Math.max(held.added, tally.added), removed: Math.max(held.removed, tally.removed) } : tally);
  }
  const reversals = new Map<string, number>(Object.entries(a.reversals ?? {}));
  for (const [id, delta] of Object.entries(b.reversals ?? {})) {
    const held = reversals.get(id);
    reversals.set(id, held === undefined ? delta : joinedReversal(held, delta));
  }
  const { reversals: _joined, ...rest } = a;
  return {
    ...rest,
    base: Math.max(a.base, b.base),
    byDevice: Object.fromEntries(byDevice),
    ...(reversals.size && { reversals: Object.fromEntries(reversals) }),
  };
}

export function sameMovements(a: GoalMovements, b: GoalMovements): boolean {
  if (a.base !== b.base || compareStamps(baseStamp(a), baseStamp(b)) !== 0) return false;
  const devices = Object.keys(a.byDevice);
  if (devices.length !== Object.keys(b.byDevice).length) return false;
  const reversed = Object.keys(a.reversals ?? {});
  if (reversed.length !== Object.keys(b.reversals ?? {}).length) return false;
  if (!reversed.every((id) => Object.hasOwn(b.reversals!, id) && b.reversals![id] === a.reversals![id])) return false;
  return devices.every((deviceId) => {
    const other = Object.hasOwn(b.byDevice, deviceId) ? b.byDevice[deviceId] : undefined;
    return other !== undefined && other.added === a.byDevice[deviceId].added && other.removed === a.byDevice[deviceId].removed;
  });
}

/**
 * The goal with `delta` moved by this device: the amount moves as it always did (never below 0), and the
 * device's tally records what really moved. Tallies out of step with the amount (a file edited by hand)
 * start again from the amount. With `reversalOf`, the movement undoes that deleted transaction's: it is
 * kept under the transaction's id, and a transaction already reversed (on another device) moves nothing.
 */
export function moveGoal(goal: Goal, delta: number, deviceId: string, reversalOf?: string): Goal {
  const current = Math.max(0, toAmount(goal.currentAmount));
  let movements = movementsOf(goal);
  if (!sameAmount(savedAmount(movements), current)) movements = freshMovements(goal);
  if (reversalOf !== undefined && movements.reversals && Object.hasOwn(movements.reversals, reversalOf)) return goal;
  const next = Math.max(0, current + delta);
  const own = Object.hasOwn(movements.byDevice, deviceId) ? movements.byDevice[deviceId] : { added: 0, removed: 0 };
  // Withdrawals made at once on two devices can take the sum below 0; the amount shows 0, and the next
  // movement here starts from that 0, as it would have without tallies.
  const shortfall = Math.max(0, -(movements.base + netMovement(movements)));
  // A reversal counts in full under its transaction; what the floor at 0 kept of it goes to the device.
  const reversed = reversalOf === undefined ? 0 : delta;
  const moved = next - current - reversed;
  const tally = { added: own.added + shortfall + Math.max(0, moved), removed: own.removed + Math.max(0, -moved) };
  const withTally = { ...movements, byDevice: { ...movements.byDevice, [deviceId]: tally } };
  const result = reversalOf === undefined ? withTally : { ...withTally, reversals: { ...movements.reversals, [reversalOf]: reversed } };
  return { ...goal, currentAmount: savedAmount(result), movements: result };
}

/** The goal as a change that moves no money writes it: with its tallies, made from its own amount if it had none. */
export function withMovements(goal: Goal): Goal {
  return readMovements(goal.movements) ? goal : { ...goal, movements: freshMovements(goal) };
}

/** The stamp of the edit a goal version's fields come from: a joined version names it, any other is its own. */
export function fieldsStampOf(goal: Goal): Stamp {
  return goal.fieldsStamp ?? stampOf(goal);
}

/**
 * Two versions of one goal met: the fields of the later edited one, with both versions' tallies joined and
 * the amount that follows from them. The later version itself when the join adds nothing to it.
 */
export function mergeGoalVersions(held: Goal, pulled: Goal): Goal {
  const byFields = compareStamps(fieldsStampOf(held), fieldsStampOf(pulled));
  const later = (byFields === 0 ? compareStamps(stampOf(held), stampOf(pulled)) : byFields) >= 0 ? held : pulled;
  const joined = joinMovements(movementsOf(held), movementsOf(pulled));
  if (sameMovements(joined, movementsOf(later))) return later;
  return { ...later, currentAmount: savedAmount(joined), movements: joined };
}
