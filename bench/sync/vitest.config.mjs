// Runs the sync propagation measurement in Node, one file, nothing in parallel.
export default {
  test: {
    include: ["../bench/sync/propagation.measure.ts"],
    environment: "node",
    testTimeout: 600_000,
    fileParallelism: false,
  },
};
