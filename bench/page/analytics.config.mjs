// Runs the analytics figures measurement in Node, one file, nothing in parallel.
export default {
  test: {
    include: ["../bench/page/analytics.measure.ts"],
    environment: "node",
    testTimeout: 600_000,
    fileParallelism: false,
  },
};
