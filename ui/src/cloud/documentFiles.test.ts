import { describe, expect, it, test } from "vitest";
import { FakeHost, installHost, rejecting, useNoHostBetweenTests } from "../host/fakeHost";
import { serializeDocument, type ZembraDocument } from "../model/document";
import { createDataFolder, loadDocument, saveDocument } from "./documentFiles";

const storedDocument: ZembraDocument = {
  settings: { initialBalance: 10, currency: "USD", createdAt: "2025-01-01T00:00:00.000Z" },
  transactions: [{ id: "tx-1-aaaaa", type: "income", amount: 1500, date: "2025-01-02", description: "Зарплата" }],
  categories: [],
  goals: [],
  activities: [],
};

useNoHostBetweenTests();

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
  ])("sends dataDir null for %s", async (_, name) => {
    const host = installHost(new FakeHost({ load_zembra_data: () => JSON.stringify(storedDocument), save_zembra_data: () => true }));
    await loadDocument(name);
    await saveDocument(storedDocument, name);
    expect(host.calls.map((call) => call.args?.dataDir)).toEqual([null, null]);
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

  test.each([
    ["rejects", rejecting("Не удалось создать директорию: denied")],
    ["answers text that is not JSON", () => "{oops"],
  ])("falls back to Web Storage when the host %s", async (_, loadHandler) => {
    installHost(new FakeHost({ load_zembra_data: loadHandler, get_app_config: () => ({ data_dir: "user_5", is_initialized: true }) }));
    localStorage.setItem("zembra_data_user_5", serializeDocument(storedDocument));
    expect(await loadDocument()).toEqual(storedDocument);
    expect(console.warn).toHaveBeenCalled();
  });

  it("sends the serialised document and answers the host's result", async () => {
    const host = installHost(new FakeHost({ save_zembra_data: () => true }));
    expect(await saveDocument(storedDocument, "user_3")).toBe(true);
    expect(host.calls).toEqual([{ command: "save_zembra_data", args: { data: serializeDocument(storedDocument), dataDir: "user_3" } }]);
  });

  it("throws a failed save and leaves Web Storage untouched", async () => {
    installHost(new FakeHost({ save_zembra_data: rejecting("Ошибка записи в zembra_data.json: no space") }));
    await expect(saveDocument(storedDocument, "user_3")).rejects.toBe("Ошибка записи в zembra_data.json: no space");
    expect(localStorage.length).toBe(0);
  });
});

describe("createDataFolder", () => {
  it("without a host replaces the stored config and stores the starting document", async () => {
    localStorage.setItem("zembra_bootstrap_config", JSON.stringify({ data_dir: null, is_initialized: false, theme: "light" }));
    expect(await createDataFolder("user_8", 0, "EUR")).toBe(true);
    expect(JSON.parse(localStorage.getItem("zembra_bootstrap_config")!)).toStrictEqual({ data_dir: "user_8", is_initialized: true });
    const stored = JSON.parse(localStorage.getItem("zembra_data_user_8")!);
    expect(stored).toMatchObject({ settings: { initialBalance: 0, currency: "EUR" }, transactions: [], categories: [], goals: [], activities: [] });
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
    await expect(createDataFolder("user_8", 0)).rejects.toBe("Failed to create data directory: denied");
  });
});

