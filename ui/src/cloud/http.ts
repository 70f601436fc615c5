/** Longest a single request to the service may take before it counts as a network failure. */
export const SERVICE_REQUEST_TIME_LIMIT_MS = 30_000;

/**
 * `fetch` with a time limit: a service that accepts the connection but never answers must not hold
 * a sync (and the loading screen that waits for the first one) forever. A caller's own signal can end
 * the request sooner but never lifts the limit.
 */
export function fetchWithTimeLimit(limitMs: number): typeof fetch {
  return (input, init) => {
    const limit = AbortSignal.timeout(limitMs);
    const signal = init?.signal ? AbortSignal.any([init.signal, limit]) : limit;
    return fetch(input, { ...init, signal });
  };
}

export const serviceFetch = fetchWithTimeLimit(SERVICE_REQUEST_TIME_LIMIT_MS);
