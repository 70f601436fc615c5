import { describe, expect, it, test, vi } from "vitest";
import {
  bodyText,
  callHost,
  closeWindow,
  dropStartAnswer,
  fetchDocumentWithout,
  hasHost,
  hostFailureOf,
  injectedHostConfig,
  listenHostEvent,
  minimizeWindow,
  readBootstrapConfig,
  startWindowDrag,
  writeBootstrapConfig,
} from "./bridge";
import { FakeHost, installHost, rejecting, clearHostBetweenTests } from "../../tests/support/fakeHost";

clearHostBetweenTests();

describe("host detection", () => {
  it("sees no host in a plain browser and rejects commands", async () => {
    expect(hasHost()).toBe(false);
    expect(injectedHostConfig()).toBeNull();
    await expect(callHost("window_is_maximized")).rejects.toEqual({ code: "no_host", message: "Zembra host is not available" });
  });

  it("passes commands through and rejects with the host's code and text", async () => {
    const host = installHost(
      new FakeHost({ get_secret: ({ name }) => `secret of ${name}`, open_url: rejecting("Refused to open address: file") }),
    );
    expect(hasHost()).toBe(true);
    expect(injectedHostConfig()).toEqual(host.config);
    await expect(callHost("get_secret", { name: "token" })).resolves.toBe("secret of token");
    await expect(callHost("open_url", { url: "file:///etc" })).rejects.toEqual({
      code: "failed",
      message: "Refused to open address: file",
    });
    expect(host.calls).toEqual([
      { command: "get_secret", args: { name: "token" } },
      { command: "open_url", args: { url: "file:///etc" } },
    ]);
  });

  it("sends an empty arguments object when a command takes none", async () => {
    const host = installHost(new FakeHost({ window_is_maximized: () => false }));
    await callHost("window_is_maximized");
    expect(host.calls[0].args).toEqual({});
  });
});

describe("host failures", () => {
  // The code decides; the text is only logged, and no text is read for a code.
  test.each([
    [
      "the host's failure",
      { code: "refused", message: "Document changes refused: x" },
      { code: "refused", message: "Document changes refused: x" },
    ],
    [
      "a damaged document",
      { code: "damaged", message: "The document is not JSON" },
      { code: "damaged", message: "The document is not JSON" },
    ],
    ["a code the page does not know", { code: "newer", message: "m" }, { code: "failed", message: "m" }],
    ["a text that looks like a refusal", "Document changes refused: x", { code: "failed", message: "Document changes refused: x" }],
    ["an Error", new Error("boom"), { code: "failed", message: "boom" }],
  ])("%s", (_, error, expected) => {
    expect(hostFailureOf(error)).toEqual(expected);
  });

  it("codes a call without a host, and an unknown command", async () => {
    expect(await callHost("window_is_maximized").catch(hostFailureOf)).toEqual({
      code: "no_host",
      message: "Zembra host is not available",
    });
    installHost(new FakeHost());
    expect((await callHost("window_is_maximized").then(() => null, hostFailureOf))?.code).toBe("unknown_command");
  });
});

describe("bootstrap config without a host", () => {
  it("answers the two-key default when nothing is stored", async () => {
    expect(await readBootstrapConfig()).toStrictEqual({ data_dir: null, is_initialized: false });
  });

  test.each([
    ["not JSON", "{broken"],
    ["JSON null", "null"],
    ["a JSON array", "[1]"],
  ])("answers the default and logs when the stored text is %s", async (_, stored) => {
    localStorage.setItem("zembra_bootstrap_config", stored);
    expect(await readBootstrapConfig()).toStrictEqual({ data_dir: null, is_initialized: false });
    expect(console.error).toHaveBeenCalled();
  });

  it("round-trips extra keys through Web Storage", async () => {
    const config = { data_dir: "user_7", is_initialized: true, theme: "morning", font: "inter", borders: false };
    expect(await writeBootstrapConfig(config)).toBe(true);
    expect(await readBootstrapConfig()).toEqual(config);
  });
});

describe("bootstrap config with a host", () => {
  it("rejects with the host's failure and never reads Web Storage in its place", async () => {
    installHost(new FakeHost({ get_app_config: rejecting("Failed to read bootstrap config: denied") }));
    localStorage.setItem("zembra_bootstrap_config", JSON.stringify({ data_dir: "user_1", is_initialized: true }));
    await expect(readBootstrapConfig()).rejects.toEqual({ code: "failed", message: "Failed to read bootstrap config: denied" });
  });

  it("throws a failed save to the caller and writes nothing locally", async () => {
    installHost(new FakeHost({ save_app_config: rejecting("Failed to save config: disk full") }));
    await expect(writeBootstrapConfig({ is_initialized: true })).rejects.toEqual({
      code: "failed",
      message: "Failed to save config: disk full",
    });
    expect(localStorage.getItem("zembra_bootstrap_config")).toBeNull();
  });
});

describe("window wrappers", () => {
  test.each([
    ["minimizeWindow", minimizeWindow, "window_minimize"],
    ["closeWindow", closeWindow, "window_close"],
    ["startWindowDrag", startWindowDrag, "window_start_dragging"],
  ])("%s sends its command and only logs a failure", async (_, wrapper, command) => {
    await expect(wrapper()).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledTimes(1);

    const host = installHost(new FakeHost({ [command]: rejecting("window gone") }));
    await expect(wrapper()).resolves.toBeUndefined();
    expect(host.calls).toEqual([{ command, args: {} }]);
    expect(console.error).toHaveBeenCalledTimes(2);
  });
});

describe("listenHostEvent", () => {
  it("rejects without a host", async () => {
    await expect(listenHostEvent("update-download-progress", () => {})).rejects.toBeDefined();
  });

  it("delivers payloads until stopped, and stopping twice is harmless", async () => {
    const host = installHost(new FakeHost());
    const progress: number[] = [];
    const stop = await listenHostEvent("update-download-progress", (event) => progress.push(event.payload.progress));
    const payload = { progress: 0.5, downloadedBytes: 5, totalBytes: 10, status: "downloading" };
    host.emit("update-download-progress", payload);
    await stop();
    await stop();
    host.emit("update-download-progress", { ...payload, progress: 1 });
    expect(progress).toEqual([0.5]);
    expect(host.listeners.size).toBe(0);
  });
});

describe("document body text", () => {
  it("decodes characters split across the pieces the body arrives in", async () => {
    const text = '{"note":"Зарплата 💸 \\u2028 done"}';
    const bytes = new TextEncoder().encode(text);
    // One byte per piece: every multi-byte character is cut between pieces.
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const byte of bytes) controller.enqueue(new Uint8Array([byte]));
        controller.close();
      },
    });
    expect(await bodyText(new Response(body))).toBe(text);
    expect(await bodyText(new Response(null))).toBe("");
  });
});

describe("the start's early document answer", () => {
  const WANTED = "user_42";
  const MONTH = "2026-12";
  const OLDER = { part: { list: "transactions", by: "date", from: MONTH }, fields: ["amount"] };
  const answerFor = (folder: string | null, body: string, status = 200) =>
    new Response(body, {
      status,
      headers: {
        "Content-Type": status === 200 ? "application/json" : "text/plain",
        "X-Zembra-Place": "2",
        "X-Zembra-Older": "1",
        ...(folder === null ? {} : { "X-Zembra-Folder": encodeURIComponent(folder) }),
      },
    });
  const fieldsAnswer = (body: string) =>
    new Response(body, { headers: { "Content-Type": "application/json", "X-Zembra-Folder": encodeURIComponent(WANTED) } });

  test.each([
    { name: "holds the wanted folder and month", early: answerFor(WANTED, '{"early":true}'), from: MONTH, used: true },
    { name: "holds another account's folder", early: answerFor("user_7", '{"early":true}'), from: MONTH, used: false },
    { name: "was asked from another month", early: answerFor(WANTED, '{"early":true}'), from: "2026-11", used: false },
    { name: "names no folder", early: answerFor(null, '{"early":true}'), from: MONTH, used: false },
    {
      name: "names a malformed folder",
      early: new Response("{}", { headers: { "X-Zembra-Folder": "%E0%A4%A" } }),
      from: MONTH,
      used: false,
    },
    { name: "was refused (nothing opened before)", early: answerFor(null, "No data folder", 404), from: MONTH, used: false },
    { name: "never arrived", early: null, from: MONTH, used: false },
  ])("is used only when it $name", async ({ early, from, used }) => {
    installHost(new FakeHost());
    const asked = vi.fn(async (address: string) =>
      address.includes("olderFields=") ? fieldsAnswer('{"amount":["asked"]}') : answerFor(null, '{"asked":true}'),
    );
    vi.stubGlobal("fetch", asked);
    window.zembraStartDocument = { from, document: Promise.resolve(early), older: Promise.resolve(fieldsAnswer('{"amount":["early"]}')) };
    try {
      const opened = await fetchDocumentWithout(WANTED, "activities", OLDER);
      expect(opened).toMatchObject({ text: used ? '{"early":true}' : '{"asked":true}', place: 2, older: { count: 1 } });
      expect(await opened.older?.fields()).toBe(used ? '{"amount":["early"]}' : '{"amount":["asked"]}');
      // The document and the older records' fields, asked for together.
      expect(asked).toHaveBeenCalledTimes(used ? 0 : 2);
      // Taken once: a later open asks the host.
      await fetchDocumentWithout(WANTED, "activities", OLDER);
      expect(asked).toHaveBeenCalledTimes(used ? 2 : 4);
      expect(window.zembraStartDocument).toBeUndefined();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("is let go unread by a start without an account", async () => {
    const early = answerFor(WANTED, '{"early":true}');
    const older = fieldsAnswer("{}");
    const cancels = [vi.spyOn(early.body!, "cancel"), vi.spyOn(older.body!, "cancel")];
    window.zembraStartDocument = { from: MONTH, document: Promise.resolve(early), older: Promise.resolve(older) };
    dropStartAnswer();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(window.zembraStartDocument).toBeUndefined();
    for (const cancel of cancels) expect(cancel).toHaveBeenCalledOnce();
  });
});
