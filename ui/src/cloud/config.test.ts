import { afterEach, expect, test } from "vitest";
import type { ZembraHost } from "../host/bridge";
import { serviceBaseUrl, websiteUrl } from "./config";

function injectHost(config: { serviceUrl: string; websiteUrl: string }) {
  window.zembraHost = {
    invoke: () => Promise.reject("unused"),
    call: () => Promise.reject({ code: "failed", message: "unused" }),
    listen: () => Promise.reject("unused"),
    unlisten: () => Promise.resolve(),
    config: { ...config, version: "0.12.0" },
  } satisfies ZembraHost;
}

afterEach(() => {
  delete window.zembraHost;
});

// The build settings are empty unless ZEMBRA_SERVICE_URL / ZEMBRA_WEBSITE_URL were set for this run.
const fallbackService = __SERVICE_URL__.replace(/\/+$/, "") || "http://localhost:3000";
const fallbackWebsite = __WEBSITE_URL__ || "http://localhost:3000";

test.each([
  [
    "the host's addresses",
    { serviceUrl: "http://127.0.0.1:4711", websiteUrl: "https://zembra.example.test/" },
    "http://127.0.0.1:4711",
    "https://zembra.example.test/",
  ],
  [
    "a trailing slash is dropped from the service",
    { serviceUrl: "https://sync.example.test/", websiteUrl: "https://w.example.test" },
    "https://sync.example.test",
    "https://w.example.test",
  ],
  [
    "empty host settings fall back to the build settings, else the page's origin",
    { serviceUrl: "", websiteUrl: "" },
    fallbackService,
    fallbackWebsite,
  ],
])("with a host: %s", (_name, config, service, website) => {
  injectHost(config);
  expect(serviceBaseUrl()).toBe(service);
  expect(websiteUrl()).toBe(website);
});

test("without a host the build settings serve, else the page's own origin", () => {
  expect(serviceBaseUrl()).toBe(fallbackService);
  expect(websiteUrl()).toBe(fallbackWebsite);
});
