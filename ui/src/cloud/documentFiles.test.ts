import { afterEach, describe, expect, it, test, vi } from "vitest";
import { FakeHost, installHost, rejecting, clearHostBetweenTests } from "../../tests/support/fakeHost";
import { serializeDocument, type ZembraDocument } from "../model/document";
import { elementPart, memberText } from "../model/recordText";
import { applyDocumentChanges, createDataFolder, isRefusedChange, loadDocument, openDocument, saveDocument } from "./documentFiles";

const storedDocument: ZembraDocument = {
  settings: { initialBalance: 10, currency: "USD", createdAt: "2025-01-01T00:00:00.000Z" },
  transactions: [{ id: "tx-1-aaaaa", type: "income", amount: 1500, date: "2025-01-02", description: "Зарплата" }],
  categories: [],
  goals: [],
  activities: [],
};

clearHostBetweenTests();
afterEach(() => vi.unstubAllGlobals());

describe("saveDocument and loadDocument without a host", () => {
  test.each([
    ["no name and no stored config", undefined, null, "zembra_data_default"],
    ["no name and a stored data folder", undefined, { data_dir: "user_42", is_initialized: true }, "zembra_data_user_42"],
    ["an empty name and a stored data folder", "", { data_dir: "user_42", is_initialized: true }, "zembra_data_user_42"],
    ["a name", "user_9", { data_dir: "user_42", is_initialized: true }, "zembra_data_user_9"],
  ])("with %s writes under the right key", async (_, name, config, expectedKey) => {
    if (config) localStorage.setItem("zembra_bootstrap_config", JSON.stringify(config));
    expect(await saveDocument(storedDocument, name)).toBe(true);
    expect(localStorage.getItem(expectedKey)).toBe(serializeDocument(storedDocument));
    expect(await loadDocument(name)).toEqual(storedDocument);
  });

  it("answers a fresh document without storing it when none is stored", async () => {
    const loaded = await loadDocument("user_1");
    expect(loaded).toMatchObject({ settings: { initialBalance: 0, currency: "₽" }, transactions: [], activities: [] });
    expect(localStorage.length).toBe(0);
  });

  it("adds an empty journal to a stored document without one", async () => {
    const { activities: _, ...withoutJournal } = storedDocument;
    localStorage.setItem("zembra_data_default", JSON.stringify(withoutJournal));
    expect((await loadDocument()).activities).toEqual([]);
  });

  it("fails when the stored copy is not JSON", async () => {
    localStorage.setItem("zembra_data_default", "{not json");
    await expect(loadDocument()).rejects.toThrow(SyntaxError);
  });
});

describe("loadDocument and saveDocument with a host", () => {
  test.each([
    ["no name", undefined],
    ["an empty name", ""],
  ])("reads and writes the default folder's address for %s", async (_, name) => {
    const fetchMock = vi.fn(async (_address: string, init?: RequestInit) =>
      init?.method === "PUT"
        ? new Response("true", { headers: { "content-type": "application/json" } })
        : new Response(JSON.stringify(storedDocument), { headers: { "content-type": "application/json" } }),
    );
    vi.stubGlobal("fetch", fetchMock);
    installHost(new FakeHost({}));
    await loadDocument(name);
    await saveDocument(storedDocument, name);
    expect(fetchMock.mock.calls.map(([address, init]) => [address, init?.method])).toEqual([
      ["zembra://app/documents?dataDir=", undefined],
      ["zembra://app/documents?dataDir=", "PUT"],
    ]);
  });

  it("adds an empty journal when the host's document has none and keeps one that exists", async () => {
    const { activities: _, ...withoutJournal } = storedDocument;
    const withJournal = { ...storedDocument, activities: [{ id: "act-1" }] };
    let answer = JSON.stringify(withoutJournal);
    installHost(new FakeHost({ load_zembra_data: () => answer }));
    expect((await loadDocument("user_1")).activities).toEqual([]);
    answer = JSON.stringify(withJournal);
    expect((await loadDocument("user_1")).activities).toEqual([{ id: "act-1" }]);
  });

  // A stand-in read with a host would be saved over the file that failed to read.
  test.each([
    ["rejects", rejecting("The document is not JSON", "damaged"), { code: "damaged", message: "The document is not JSON" }],
    ["answers text that is not JSON", () => "{oops", expect.any(SyntaxError)],
  ])("rejects, never reading Web Storage, when the host %s", async (_, loadHandler, failure) => {
    installHost(new FakeHost({ load_zembra_data: loadHandler, get_app_config: () => ({ data_dir: "user_5", is_initialized: true }) }));
    localStorage.setItem("zembra_data_user_5", serializeDocument(storedDocument));
    await expect(loadDocument()).rejects.toEqual(failure);
    await expect(openDocument("user_5")).rejects.toEqual(failure);
  });

  it("sends the serialised document as the body of a PUT, not through the bridge", async () => {
    const fetchMock = vi.fn(async () => new Response("true", { headers: { "content-type": "application/json" } }));
    vi.stubGlobal("fetch", fetchMock);
    const host = installHost(new FakeHost({ save_zembra_data: () => true }));
    expect(await saveDocument(storedDocument, "user_3 & ü")).toBe(true);
    expect(fetchMock.mock.calls).toEqual([
      ["zembra://app/documents?dataDir=user_3%20%26%20%C3%BC", { method: "PUT", body: serializeDocument(storedDocument) }],
    ]);
    expect(host.calls).toEqual([]);
  });

  it("throws the host's coded failure", async () => {
    const failure = { code: "disk", message: "Ошибка записи в zembra_data.json: no space" };
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify(failure), { status: 500 })),
    );
    installHost(new FakeHost({}));
    await expect(saveDocument(storedDocument, "user_3")).rejects.toEqual(failure);
  });

  test.each([
    ["a failure with its reason", "Ошибка записи в zembra_data.json: no space", 500, "Ошибка записи в zembra_data.json: no space"],
    [
      "a refused folder",
      'Не удалось создать директорию: Refused data folder name ".."',
      404,
      'Не удалось создать директорию: Refused data folder name ".."',
    ],
    ["the page, from a host without the address", "<!doctype html>", 200, "The host does not take documents by address"],
  ])("throws %s and leaves Web Storage untouched", async (_, body, status, reason) => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(body, { status })),
    );
    installHost(new FakeHost({}));
    await expect(saveDocument(storedDocument, "user_3")).rejects.toEqual({ code: "failed", message: reason });
    expect(localStorage.length).toBe(0);
  });
});

describe("createDataFolder", () => {
  it("without a host replaces the stored config and stores the starting document", async () => {
    localStorage.setItem("zembra_bootstrap_config", JSON.stringify({ data_dir: null, is_initialized: false, theme: "light" }));
    expect(await createDataFolder("user_8", 0, "EUR")).toBe(true);
    expect(JSON.parse(localStorage.getItem("zembra_bootstrap_config")!)).toStrictEqual({ data_dir: "user_8", is_initialized: true });
    const stored = JSON.parse(localStorage.getItem("zembra_data_user_8")!);
    expect(stored).toMatchObject({
      settings: { initialBalance: 0, currency: "EUR" },
      transactions: [],
      categories: [],
      goals: [],
      activities: [],
    });
    expect(stored.settings.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it("with a host sends the balance as given and the serialised starting document in RUB", async () => {
    const host = installHost(new FakeHost({ init_storage: () => true }));
    await createDataFolder("user_8", 0);
    const args = host.calls[0].args!;
    expect(args).toMatchObject({ dataDir: "user_8", initialBalance: 0 });
    const sent = JSON.parse(args.initialDataJson as string);
    expect(sent.settings.currency).toBe("RUB");
    expect(args.initialDataJson).toBe(JSON.stringify(sent, null, 2));
    expect(localStorage.length).toBe(0);
  });

  it("with a host throws the host's error", async () => {
    installHost(new FakeHost({ init_storage: rejecting("Failed to create data directory: denied") }));
    await expect(createDataFolder("user_8", 0)).rejects.toEqual({ code: "failed", message: "Failed to create data directory: denied" });
  });
});

describe("the document address", () => {
  const answer = (body: string, contentType: string, status = 200) =>
    vi.fn(async () => new Response(body, { status, headers: { "content-type": contentType } }));

  it("reads the document from its address once, without the command", async () => {
    const fetchMock = answer(JSON.stringify(storedDocument), "application/json");
    vi.stubGlobal("fetch", fetchMock);
    const host = installHost(new FakeHost({ load_zembra_data: () => "{}" }));
    expect(await loadDocument("user_1 & ü")).toEqual(storedDocument);
    expect(fetchMock.mock.calls).toEqual([["zembra://app/documents?dataDir=user_1%20%26%20%C3%BC"]]);
    expect(host.calls).toEqual([]);
  });

  it("asks by command when the host does not serve documents by address", async () => {
    vi.stubGlobal("fetch", answer("<!doctype html>", "text/html"));
    const host = installHost(new FakeHost({ load_zembra_data: () => JSON.stringify(storedDocument) }));
    expect(await loadDocument()).toEqual(storedDocument);
    expect(host.calls.map((call) => call.command)).toEqual(["load_zembra_data"]);
  });

  test.each([
    [
      "its coded failure",
      answer('{"code":"damaged","message":"The document is not JSON"}', "application/json", 409),
      { code: "damaged", message: "The document is not JSON" },
    ],
    [
      "a failure without a code",
      answer("Failed to read zembra_data.json: denied", "text/plain", 500),
      { code: "failed", message: "Failed to read zembra_data.json: denied" },
    ],
  ])("takes %s as the answer, without asking again", async (_, fetchMock, failure) => {
    vi.stubGlobal("fetch", fetchMock);
    const host = installHost(new FakeHost({ load_zembra_data: () => JSON.stringify(storedDocument) }));
    await expect(loadDocument()).rejects.toEqual(failure);
    expect(host.calls).toEqual([]);
  });
});

describe("a long history opened with this month's transactions", () => {
  const OLDER = [
    { id: "tx-old-1", type: "expense", amount: 40, date: "2025-01-05", description: "" },
    { id: "tx-old-2", type: "income", amount: 300, date: "2024-12-01", description: "" },
  ];
  const whole = { ...storedDocument, transactions: [...storedDocument.transactions, ...OLDER] };
  /** The host's document address: the document from `from` on, the older records' identity and fields. */
  function hostAnswers(digest: string, fields: unknown = { type: ["expense", "income"], amount: [40, 300], goalId: [null, null] }) {
    const reads = { whole: 0 };
    const json = (body: string, headers: Record<string, string> = {}) =>
      new Response(body, { headers: { "content-type": "application/json", ...headers } });
    vi.stubGlobal(
      "fetch",
      vi.fn(async (address: string) => {
        if (address.includes("olderFields=")) return json(JSON.stringify(fields));
        if (address.includes("only=transactions")) return json(JSON.stringify({ transactions: whole.transactions }));
        if (address.includes("recent=")) {
          const recent = { ...storedDocument, transactions: storedDocument.transactions };
          return json(JSON.stringify(recent), { "X-Zembra-Older": "2", "X-Zembra-Older-Digest": digest, "X-Zembra-Place": "4" });
        }
        return (reads.whole++, json(JSON.stringify(whole)));
      }),
    );
    installHost(new FakeHost());
    return reads;
  }
  afterEach(() => localStorage.clear());

  it("works the older ones' balance out once, and again only when their texts change", async () => {
    const fields = (amounts: number[]) => ({ type: ["expense", "income"], amount: amounts, goalId: [null, null] });
    // Each step's fields differ, so the movement shows whether they were read.
    const steps = [
      { digest: "17", fields: fields([40, 300]), movement: 260 },
      { digest: "17", fields: fields([0, 0]), movement: 260 },
      { digest: "18", fields: fields([0, 5]), movement: 5 },
    ];
    for (const step of steps) {
      const reads = hostAnswers(step.digest, step.fields);
      const opened = await openDocument("user_1", "2025-02");
      expect(opened.olderTransactions?.movement).toBe(step.movement);
      expect(opened.document.transactions).toEqual(storedDocument.transactions);
      expect(reads.whole).toBe(0);
      expect(await opened.olderTransactions?.read()).toEqual({ transactions: whole.transactions });
    }
    // Another folder, or the same one from another month, works it out afresh.
    hostAnswers("18", fields([1, 0]));
    expect((await openDocument("user_2", "2025-02")).olderTransactions?.movement).toBe(-1);
    expect((await openDocument("user_1", "2025-03")).olderTransactions?.movement).toBe(-1);
  });

  it("loads the document whole when the older ones' fields do not match them", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const reads = hostAnswers("17", { type: ["expense"], amount: [40], goalId: [null] });
    const opened = await openDocument("user_1", "2025-02");
    expect(opened).toMatchObject({ olderTransactions: null, document: { transactions: whole.transactions } });
    expect(reads.whole).toBe(1);
  });
});

describe("applyDocumentChanges", () => {
  const newRecord = { id: "tx-2-bbbbb", type: "expense" as const, amount: 0.1 + 0.2, date: "2025-01-03" };
  const changes = [
    { list: "transactions", remove: [], put: [{ ...elementPart(newRecord), index: 0 }] },
    { member: "settings", text: memberText({ ...storedDocument.settings, currency: "EUR" })! },
  ];

  it("sends the batch to the host", async () => {
    const host = installHost(new FakeHost({ apply_document_changes: () => true }));
    expect(await applyDocumentChanges(changes, "")).toBe(true);
    expect(host.calls).toEqual([{ command: "apply_document_changes", args: { dataDir: null, changes } }]);
  });

  it("without a host changes the stored copy to the text of the changed document", async () => {
    localStorage.setItem("zembra_data_user_7", serializeDocument(storedDocument));
    await applyDocumentChanges(changes, "user_7");
    const expected = {
      ...storedDocument,
      settings: { ...storedDocument.settings, currency: "EUR" },
      transactions: [newRecord, ...storedDocument.transactions],
    };
    expect(localStorage.getItem("zembra_data_user_7")).toBe(JSON.stringify(expected, null, 2));
  });

  test.each([
    ["an unknown id", serializeDocument(storedDocument), [{ list: "transactions", remove: ["tx-none"], put: [] }]],
    ["a stored copy that is not JSON", "{oops", changes],
  ])("without a host refuses %s and keeps the stored copy", async (_, stored, batch) => {
    localStorage.setItem("zembra_data_user_7", stored);
    const failure = await applyDocumentChanges(batch, "user_7").catch((error: unknown) => error);
    expect(isRefusedChange(failure)).toBe(true);
    expect(localStorage.getItem("zembra_data_user_7")).toBe(stored);
  });

  it("tells a host's refusal from a write failure by its code", () => {
    expect(isRefusedChange({ code: "refused", message: 'Document changes refused: no element "x"' })).toBe(true);
    expect(isRefusedChange({ code: "disk", message: "Failed to write document changes: no space" })).toBe(false);
    expect(isRefusedChange("Document changes refused: a text alone is no code")).toBe(false);
  });
});
