// Where the account service and the product website live. Inside the app the host tells us (it may run
// the service itself on loopback); in a plain browser the build settings decide, else the page's origin.

import { hasHost, injectedHostConfig } from "../host/bridge";

function withoutTrailingSlash(address: string): string {
  return address.replace(/\/+$/, "");
}

function pageOrigin(): string {
  return typeof window === "undefined" ? "" : window.location.origin;
}

/** The service base URL without a trailing slash; every endpoint is this plus a path beginning "/api/". */
export function serviceBaseUrl(): string {
  const injected = hasHost() ? injectedHostConfig() : null;
  return withoutTrailingSlash(injected?.serviceUrl || __SERVICE_URL__ || pageOrigin());
}

/** The product website address opened from footers and the settings view. */
export function websiteUrl(): string {
  const injected = hasHost() ? injectedHostConfig() : null;
  return injected?.websiteUrl || __WEBSITE_URL__ || pageOrigin();
}
