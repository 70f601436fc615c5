// @vitest-environment node
// Reading a statement must cost in proportion to the file: the 100 000-line CSV of the dataset tool,
// and a 500 000-line, 50 MB bank export (quotes, semicolons, decimal commas, debit and credit).
// Run: npx vitest bench --run src/model/statement/statement.bench.ts
// ZEMBRA_BENCH_STATEMENT=path reads that file instead of running ../shared/tools/gen-dataset.py.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { bench, describe } from "vitest";
import { readStatement } from "./readStatement";

function datasetCsv(): Uint8Array {
  const given = process.env.ZEMBRA_BENCH_STATEMENT;
  if (given) return readFileSync(given);
  const folder = mkdtempSync(path.join(tmpdir(), "zembra-statement-"));
  const tool = fileURLToPath(new URL("../../../../../shared/tools/gen-dataset.py", import.meta.url));
  execFileSync("python3", [tool, "100000", folder], { stdio: "ignore" });
  return readFileSync(path.join(folder, "transactions.csv"));
}

/** A bank-style export of `count` lines, about 100 bytes each. */
function bankExport(count: number): Uint8Array {
  const rows = ["Дата операции;Номер;Расход;Приход;Описание;Получатель"];
  for (let index = 0; index < count; index++) {
    const day = String((index % 28) + 1).padStart(2, "0");
    const month = String((index % 12) + 1).padStart(2, "0");
    const money = `${(index % 999) + 1} ${String(index % 1000).padStart(3, "0")},${String(index % 100).padStart(2, "0")}`;
    const [debit, credit] = index % 5 === 0 ? ["", money] : [money, ""];
    rows.push(`${day}.${month}.2024;OP-${index};${debit};${credit};"Оплата товаров и услуг; заказ ${index}";ООО Ромашка`);
  }
  return new TextEncoder().encode(rows.join("\r\n"));
}

const dataset = datasetCsv();
const bank = bankExport(500_000);
const options = { time: 5000, iterations: 5, warmupIterations: 1 };

/** The floor: splitting the text into lines and fields with no checks at all. */
function splitOnly(bytes: Uint8Array, delimiter: string) {
  return new TextDecoder()
    .decode(bytes)
    .split("\n")
    .map((line) => line.split(delimiter));
}

describe("reading statements", () => {
  bench(
    `dataset CSV, ${dataset.length} bytes`,
    () => {
      const reading = readStatement(dataset);
      if (!reading.ok || reading.lines.length < 100_000) throw new Error("the dataset did not read");
    },
    options,
  );
  bench(
    "floor: decode and split the dataset CSV",
    () => {
      splitOnly(dataset, ",");
    },
    options,
  );
  bench(
    `bank export, 500 000 lines, ${bank.length} bytes`,
    () => {
      const reading = readStatement(bank);
      if (!reading.ok || reading.lines.length !== 500_000) throw new Error("the bank export did not read");
    },
    options,
  );
  bench(
    "floor: decode and split the bank export",
    () => {
      splitOnly(bank, ";");
    },
    options,
  );
});
