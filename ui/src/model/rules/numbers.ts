/** Numeric conversion that never yields NaN: amounts from imports or old files may be text. */
export function toAmount(value: unknown): number {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}
