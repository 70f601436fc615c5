/**
 * When the animated background moves. Every drawn frame repaints its layer, which costs a good part
 * of a core where the window is painted on the CPU, so the points move only while someone is using
 * the window: a few seconds after the last input, or when the window is left, they glide to a halt.
 */

export const IDLE_AFTER_MS = 4000;
export const FRAMES_PER_SECOND = 30;
const FRAME_INTERVAL_MS = 1000 / FRAMES_PER_SECOND;
/** Time to glide from rest to full speed and back. */
const EASE_MS = 600;
/** A frame the browser delivers a little early still counts as due. */
const FRAME_SLACK_MS = 2;

export interface MotionConditions {
  focused: boolean;
  visible: boolean;
  reducedMotion: boolean;
}

export class BackgroundMotion {
  private conditions: MotionConditions;
  private lastInput: number;
  private lastFrame = Number.NEGATIVE_INFINITY;
  private speed = 0;

  constructor(conditions: MotionConditions, now: number) {
    this.conditions = { ...conditions };
    this.lastInput = now;
  }

  update(changed: Partial<MotionConditions>): void {
    this.conditions = { ...this.conditions, ...changed };
    // Hidden, nothing is painted anyway; asked for less motion, there is none to glide out of.
    if (!this.conditions.visible || this.conditions.reducedMotion) this.speed = 0;
  }

  noteInput(now: number): void {
    this.lastInput = now;
  }

  /** Whether frames are still needed: moving, or about to start. */
  wantsFrames(now: number): boolean {
    return this.speed > 0 || this.targetSpeed(now) > 0;
  }

  /** The speed (0..1) to move by in the frame at `now`, or null when the frame is not yet due. */
  frame(now: number): number | null {
    const elapsed = now - this.lastFrame;
    if (elapsed < FRAME_INTERVAL_MS - FRAME_SLACK_MS) return null;
    this.lastFrame = now;
    const change = Math.min(elapsed, FRAME_INTERVAL_MS * 3) / EASE_MS;
    const target = this.targetSpeed(now);
    this.speed = target > this.speed ? Math.min(target, this.speed + change) : Math.max(target, this.speed - change);
    return this.speed;
  }

  private targetSpeed(now: number): number {
    const { focused, visible, reducedMotion } = this.conditions;
    const active = focused && visible && !reducedMotion && now - this.lastInput < IDLE_AFTER_MS;
    return active ? 1 : 0;
  }
}
