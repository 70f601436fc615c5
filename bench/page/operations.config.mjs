// Runs the operations and home figures measurement in Node, one file, nothing in parallel.
export default {
  test: {
    include: ["../bench/page/operations.measure.ts"],
    environment: "node",
    testTimeout: 600_000,
    fileParallelism: false,
  },
};
