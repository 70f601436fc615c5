// @vitest-environment node
import { describe, expect, test } from "vitest";
import {
  applyMapping,
  detectDialect,
  guessMapping,
  headerFingerprint,
  parseCsv,
  readCsvTable,
  rolesFromHeader,
  type ColumnRole,
  type CsvDialect,
} from "./csv";
import type { ColumnMapping } from "./statement";

const comma: CsvDialect = { delimiter: ",", quote: '"' };

describe("splitting delimited text into rows", () => {
  test.each<{ name: string; text: string; dialect?: CsvDialect; rows: Array<[number, string[]]> }>([
    {
      name: "plain rows, last line without a break",
      text: "a,b\n1,2",
      rows: [
        [1, ["a", "b"]],
        [2, ["1", "2"]],
      ],
    },
    {
      name: "CRLF and lone CR line ends",
      text: "a,b\r\n1,2\r3,4\r\n",
      rows: [
        [1, ["a", "b"]],
        [2, ["1", "2"]],
        [3, ["3", "4"]],
      ],
    },
    {
      name: "blank lines are left out but counted",
      text: "a,b\n\n\r\n1,2\n",
      rows: [
        [1, ["a", "b"]],
        [4, ["1", "2"]],
      ],
    },
    { name: "a quoted delimiter", text: 'x,"Coffee, large",y', rows: [[1, ["x", "Coffee, large", "y"]]] },
    { name: "doubled quotes inside quotes", text: '"He said ""hi""",2', rows: [[1, ['He said "hi"', "2"]]] },
    {
      name: "a quoted line break keeps later line numbers right",
      text: 'a,"two\r\nlines"\nb,c\n',
      rows: [
        [1, ["a", "two\r\nlines"]],
        [3, ["b", "c"]],
      ],
    },
    {
      name: "empty fields and a trailing delimiter",
      text: ",,\n1,,",
      rows: [
        [1, ["", "", ""]],
        [2, ["1", "", ""]],
      ],
    },
    { name: "an empty quoted field", text: '"",x', rows: [[1, ["", "x"]]] },
    { name: "text after a closing quote is kept", text: '"12"34,x', rows: [[1, ["1234", "x"]]] },
    { name: "a quote inside an unquoted field is a character", text: 'a 5" pipe,x', rows: [[1, ['a 5" pipe', "x"]]] },
    {
      name: "a quote that never closes does not swallow the file",
      text: '"open,1\nnext,2\n',
      rows: [
        [1, ['"open', "1"]],
        [2, ["next", "2"]],
      ],
    },
    {
      name: "semicolons",
      text: "a;b\n1,5;2",
      dialect: { delimiter: ";", quote: '"' },
      rows: [
        [1, ["a", "b"]],
        [2, ["1,5", "2"]],
      ],
    },
    { name: "single quotes", text: "'a;b';c", dialect: { delimiter: ";", quote: "'" }, rows: [[1, ["a;b", "c"]]] },
  ])("$name", ({ text, dialect, rows }) => {
    expect(parseCsv(text, dialect ?? comma).map((row) => [row.line, row.fields])).toEqual(rows);
  });

  test("progress is reported while rows are parsed", () => {
    const reported: number[] = [];
    parseCsv("1,2\n".repeat(45_000), comma, (rows) => reported.push(rows));
    expect(reported).toEqual([20_000, 40_000]);
  });
});

describe("the dialect of a file", () => {
  test.each<{ name: string; text: string; dialect: CsvDialect }>([
    { name: "commas", text: "date,amount,description\n2024-01-05,-12.5,Coffee\n", dialect: comma },
    {
      name: "semicolons with decimal commas",
      text: "Дата;Сумма;Описание\n05.01.2024;-12,50;Кафе\n06.01.2024;100,00;Зарплата\n",
      dialect: { delimiter: ";", quote: '"' },
    },
    { name: "tabs", text: "date\tamount\tdescription\n2024-01-05\t-12,5\tCoffee, large\n", dialect: { delimiter: "\t", quote: '"' } },
    { name: "pipes", text: "date|amount|memo\n2024-01-05|-1,234.50|Rent\n", dialect: { delimiter: "|", quote: '"' } },
    {
      name: "commas inside quoted fields do not win over semicolons",
      text: 'a;b;c\n"1,2,3,4";x;y\n"5,6,7,8";z;w\n',
      dialect: { delimiter: ";", quote: '"' },
    },
    { name: "single quotes around fields", text: "'date','amount'\n'2024-01-05','12,5'\n", dialect: { delimiter: ",", quote: "'" } },
  ])("$name", ({ text, dialect }) => {
    expect(detectDialect(text)).toEqual(dialect);
  });
});

describe("the header row", () => {
  test.each<{ name: string; text: string; hasHeader: boolean }>([
    { name: "names of columns", text: "Date,Amount,Payee\n2024-01-05,12,Shop\n", hasHeader: true },
    { name: "a first row of data", text: "2024-01-05,12,Shop\n2024-01-06,13,Shop\n", hasHeader: false },
    { name: "a first row with only an amount", text: "Shop,12\nCafe,13\n", hasHeader: false },
  ])("$name", ({ text, hasHeader }) => {
    expect(readCsvTable(text).hasHeader).toBe(hasHeader);
  });
});

describe("where the table starts", () => {
  test("lines before the table with fewer fields are passed over; line numbers stay the file's", () => {
    const table = readCsvTable(
      "Выписка по счёту\nВладелец: Иванов И.;\n\nДата;Сумма;Описание\n05.01.2024;-1,00;Кофе\n06.01.2024;-2,00;Чай\n",
    );
    expect(table).toMatchObject({ dialect: { delimiter: ";" }, hasHeader: true, header: ["Дата", "Сумма", "Описание"] });
    expect(table.rows.map((row) => row.line)).toEqual([5, 6]);
  });

  test("a short first line with a date is a transaction, not a title", () => {
    const table = readCsvTable("05.01.2024;-1,00\n06.01.2024;-2,00;Чай\n07.01.2024;-3,00;Сок\n");
    expect(table.rows.map((row) => row.line)).toEqual([1, 2, 3]);
  });

  test("a sep= line names the delimiter and is not a row", () => {
    const table = readCsvTable("sep=,\r\nDate,Text\r\n2024-01-05,a;b;c;d\r\n");
    expect(table).toMatchObject({
      dialect: { delimiter: "," },
      header: ["Date", "Text"],
      rows: [{ line: 3, fields: ["2024-01-05", "a;b;c;d"] }],
    });
  });
});

describe("column roles from header names", () => {
  test.each<{ header: string[]; roles: Partial<Record<ColumnRole, number>> }>([
    { header: ["Date", "Amount", "Payee", "Category", "Notes"], roles: { date: 0, amount: 1, payee: 2, category: 3, description: 4 } },
    {
      header: ["Transaction Date", "Posted Date", "Description", "Debit", "Credit"],
      roles: { date: 0, description: 2, debit: 3, credit: 4 },
    },
    {
      header: ["Booking date", "Money out", "Money in", "Reference", "Merchant name"],
      roles: { date: 0, debit: 1, credit: 2, externalId: 3, payee: 4 },
    },
    {
      header: ["Дата операции", "Дата платежа", "Сумма операции", "Категория", "Описание", "Номер операции"],
      roles: { date: 0, amount: 2, category: 3, description: 4, externalId: 5 },
    },
    {
      header: ["Дата", "Расход", "Приход", "Назначение платежа", "Контрагент"],
      roles: { date: 0, debit: 1, credit: 2, description: 3, payee: 4 },
    },
    { header: ["ID", "Debit amount", "Credit amount", "  DATE  "], roles: { externalId: 0, debit: 1, credit: 2, date: 3 } },
    { header: ["Status", "Currency", "MCC"], roles: {} },
  ])("$header", ({ header, roles }) => {
    expect(rolesFromHeader(header)).toEqual(roles);
  });
});

describe("a guessed mapping", () => {
  test.each<{ name: string; text: string; expected: Partial<ColumnMapping> | null }>([
    {
      name: "the dataset tool's own export",
      text: "date,amount,payee,category,notes\n2024-01-05,-350.5,expense,Кафе,\n2024-01-06,1200,income,Зарплата,\n",
      expected: {
        dateColumn: 0,
        amountColumn: 1,
        payeeColumn: 2,
        categoryColumn: 3,
        descriptionColumn: 4,
        dateOrder: "YMD",
        decimalMark: ".",
      },
    },
    {
      name: "a Russian bank's export with decimal commas",
      text: "Дата;Сумма;Описание\n13.01.2024;-1 350,00;Кафе\n14.01.2024;100,5;Перевод\n",
      expected: { delimiter: ";", dateColumn: 0, amountColumn: 1, descriptionColumn: 2, dateOrder: "DMY", decimalMark: "," },
    },
    {
      name: "no header: roles from the values",
      text: "Coffee shop downtown,05/01/2024,-4.50,7\nSalary from employer,05/13/2024,2500.00,8\n",
      expected: { hasHeader: false, dateColumn: 1, amountColumn: 2, descriptionColumn: 0, dateOrder: "MDY" },
    },
    {
      name: "an id column that repeats is not taken as the bank's id",
      text: "date,amount,id\n2024-01-05,1,A\n2024-01-06,2,A\n",
      expected: { dateColumn: 0, amountColumn: 1, externalIdColumn: undefined },
    },
    {
      name: "an id column with a value on every line is kept",
      text: "date,amount,id\n2024-01-05,1,A\n2024-01-06,2,B\n",
      expected: { externalIdColumn: 2 },
    },
    { name: "no date anywhere", text: "name,amount\nShop,12\n", expected: null },
  ])("$name", ({ text, expected }) => {
    const mapping = guessMapping(readCsvTable(text), "utf-8");
    if (expected === null) expect(mapping).toBeNull();
    else expect(mapping).toMatchObject(expected);
  });
});

describe("the header's fingerprint", () => {
  test("ignores spacing and letter case, and tells different headers apart", () => {
    const fingerprint = headerFingerprint(["Date", "Amount", "Описание"]);
    expect(fingerprint).toMatch(/^[0-9a-f]{16}$/);
    expect(headerFingerprint([" date ", "AMOUNT", "описание"])).toBe(fingerprint);
    expect(headerFingerprint(["Date", "Amount"])).not.toBe(fingerprint);
    expect(headerFingerprint(["Date", "Amount", "Описание", ""])).not.toBe(fingerprint);
    expect(headerFingerprint(["Date,Amount", "Описание"])).not.toBe(fingerprint);
  });
});

describe("rows through a mapping", () => {
  const base: ColumnMapping = {
    id: "m1",
    name: "Bank",
    headerFingerprint: "",
    delimiter: ";",
    quote: '"',
    hasHeader: true,
    encoding: "utf-8",
    dateColumn: 0,
    amountColumn: 1,
    descriptionColumn: 2,
    dateOrder: "DMY",
    decimalMark: ",",
    flipSign: false,
  };
  const read = (text: string, mapping: Partial<ColumnMapping> = {}) => {
    const table = readCsvTable(text, { delimiter: ";", quote: '"', hasHeader: true });
    return applyMapping(table, { ...base, ...mapping });
  };

  test("good rows become lines; each bad row is skipped with its line and reason, and the rest is read", () => {
    const text = [
      "Дата;Сумма;Описание;Получатель",
      "05.01.2024;-1 234,56;Кафе;Ромашка",
      "31.02.2024;-5,00;Неверная дата;X",
      "06.01.2024;12,34,56;Странная сумма;X",
      "07.01.2024;1e5;Экспонента;X",
      "08.01.2024;NaN;Не число;X",
      "09.01.2024;∞;Бесконечность;X",
      "10.01.2024;-3,00",
      "11.01.2024;0,00;Ноль;X",
      '12.01.2024;100,00;"Перевод; с точкой с запятой";Иван',
    ].join("\n");
    const { lines, skipped } = read(text, { payeeColumn: 3 });
    expect(lines).toEqual([
      { line: 2, date: "2024-01-05", amount: -1234.56, description: "Кафе", payee: "Ромашка" },
      { line: 10, date: "2024-01-12", amount: 100, description: "Перевод; с точкой с запятой", payee: "Иван" },
    ]);
    expect(skipped.map(({ line, reason }) => [line, reason])).toEqual([
      [3, "date"],
      [4, "amount"],
      [5, "amount"],
      [6, "amount"],
      [7, "amount"],
      [8, "columns"],
      [9, "amount"],
    ]);
    expect(skipped[5].text).toBe("10.01.2024;-3,00");
  });

  test.each<{ name: string; row: string; mapping: Partial<ColumnMapping>; amount: number | null }>([
    {
      name: "debit column",
      row: "05.01.2024;;12,50;",
      mapping: { amountColumn: undefined, debitColumn: 2, creditColumn: 3 },
      amount: -12.5,
    },
    {
      name: "credit column",
      row: "05.01.2024;;;12,50",
      mapping: { amountColumn: undefined, debitColumn: 2, creditColumn: 3 },
      amount: 12.5,
    },
    {
      name: "debit written with a minus",
      row: "05.01.2024;;-12,50;",
      mapping: { amountColumn: undefined, debitColumn: 2, creditColumn: 3 },
      amount: -12.5,
    },
    { name: "both empty", row: "05.01.2024;;;", mapping: { amountColumn: undefined, debitColumn: 2, creditColumn: 3 }, amount: null },
    { name: "a bad debit", row: "05.01.2024;;1e5;", mapping: { amountColumn: undefined, debitColumn: 2, creditColumn: 3 }, amount: null },
    { name: "sign flipped", row: "05.01.2024;12,50;;", mapping: { flipSign: true }, amount: -12.5 },
    {
      name: "sign flipped on debit",
      row: "05.01.2024;;12,50;",
      mapping: { amountColumn: undefined, debitColumn: 2, creditColumn: 3, flipSign: true },
      amount: 12.5,
    },
    { name: "empty amount", row: "05.01.2024;;;", mapping: {}, amount: null },
  ])("$name", ({ row, mapping, amount }) => {
    const { lines } = read(`d;a;debit;credit\n${row}`, { descriptionColumn: undefined, ...mapping });
    expect(lines[0]?.amount ?? null).toBe(amount);
  });

  test("the date order decides between readings, and the description falls back to the payee", () => {
    const text = "d;a;p\n05.01.2024;1;Shop\n";
    expect(read(text, { dateOrder: "MDY", descriptionColumn: undefined, payeeColumn: 2 }).lines[0]).toMatchObject({
      date: "2024-05-01",
      description: "Shop",
      payee: "Shop",
    });
  });

  test("a header with trailing empty names does not make shorter rows too short", () => {
    expect(read("d;a;c;\n05.01.2024;1;x\n").lines).toHaveLength(1);
  });

  test("without a header a row needs every mapped column", () => {
    const table = readCsvTable("05.01.2024;1;x\n06.01.2024;2\n", { delimiter: ";", quote: '"', hasHeader: false });
    const { lines, skipped } = applyMapping(table, { ...base, hasHeader: false });
    expect(lines.map((line) => line.line)).toEqual([1]);
    expect(skipped).toMatchObject([{ line: 2, reason: "columns" }]);
  });
});
