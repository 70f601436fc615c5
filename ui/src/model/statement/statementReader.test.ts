// @vitest-environment node
import { describe, expect, test } from "vitest";
import { readStatement } from "./readStatement";
import { readStatementFile, runStatementJob, type StatementReaderReply } from "./statementReader";
import { MAX_STATEMENT_BYTES } from "./statementText";
import { utf8 } from "./testBytes";

const csv = "date,amount,description\n" + Array.from({ length: 12_345 }, (_, index) => `2024-01-05,-${index + 1},Line ${index}`).join("\n");

describe("reading a file as the Worker does", () => {
  test("progress in bytes and lines, then the lines in small slices, then the reading without them", async () => {
    const replies: StatementReaderReply[] = [];
    await runStatementJob({ job: 7, file: new Blob([utf8(csv)]), settings: {} }, (reply) => replies.push(reply));
    expect(replies.every((reply) => reply.job === 7)).toBe(true);
    const progress = replies.flatMap((reply) => (reply.kind === "progress" ? [reply.progress] : []));
    const size = utf8(csv).length;
    expect(progress.at(0)?.totalBytes).toBe(size);
    expect(progress.map((step) => step.bytesRead)).toEqual([...progress.map((step) => step.bytesRead)].sort((a, b) => a - b));
    expect(progress.some((step) => step.bytesRead === size)).toBe(true);
    const slices = replies.flatMap((reply) => (reply.kind === "lines" ? [reply.lines.length] : []));
    expect(slices).toEqual([5000, 5000, 2345]);
    const done = replies.at(-1);
    expect(done).toMatchObject({ kind: "done", reading: { ok: true, format: "csv", lines: [] } });
  });

  test("the client puts the slices back together into the same reading as reading directly", async () => {
    const seen: number[] = [];
    const reading = await readStatementFile(new Blob([utf8(csv)]), {}, (step) => seen.push(step.bytesRead));
    expect(reading).toEqual(readStatement(utf8(csv)));
    expect(seen.length).toBeGreaterThan(0);
  });

  test("a whole-file failure comes back as the reading", async () => {
    expect(await readStatementFile(new Blob([]))).toEqual({ ok: false, failure: "empty" });
  });

  test("a file above the bound is refused without being read", async () => {
    const huge = {
      size: MAX_STATEMENT_BYTES + 1,
      stream: () => {
        throw new Error("read");
      },
    } as unknown as Blob;
    expect(await readStatementFile(huge)).toEqual({ ok: false, failure: "tooLarge" });
  });

  test("a failure while reading rejects the promise instead of leaving it waiting", async () => {
    const broken = {
      size: 10,
      stream: () => {
        throw new Error("disk gone");
      },
    } as unknown as Blob;
    await expect(readStatementFile(broken)).rejects.toThrow(/disk gone/);
  });
});
