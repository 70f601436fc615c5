import { defineConfig } from "vitest/config";

// The built page in Debian's Chromium against the real account service.
// Files run one after another: each starts its own service, page server and browser.
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
