// Runs the statement import measurement in Node, one file, nothing in parallel.
export default {
  test: {
    include: ["../bench/page/statement.measure.ts"],
    environment: "node",
    testTimeout: 900_000,
    fileParallelism: false,
  },
};
