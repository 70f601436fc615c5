import { afterEach, describe, expect, it, vi } from "vitest";
import { uploadWholeText } from "./wholeText";

const document = { settings: { currency: "RUB" }, transactions: [{ id: "tx-1", amount: 0.1 + 0.2, note: "Зарплата 💸" }] };
const upload = { address: "zembra://app/documents?dataDir=user_1", method: "PUT" as const };

/** A Worker that never starts, as when the page's worker script cannot be loaded. */
class WorkerThatCannotStart {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: { message: string }) => void) | null = null;
  constructor() {
    setTimeout(() => this.onerror?.({ message: "could not load" }), 0);
  }
  postMessage() {}
  terminate() {}
}

afterEach(() => vi.unstubAllGlobals());

describe("uploadWholeText", () => {
  it.each([
    ["without Workers", undefined],
    ["when the Worker cannot start", WorkerThatCannotStart],
  ])("sends the document's exact text from the main thread %s", async (_, worker) => {
    vi.stubGlobal("Worker", worker);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const fetchMock = vi.fn(async () => new Response("true", { status: 200 }));
    vi.stubGlobal("fetch", fetchMock);
    expect(await uploadWholeText(document, upload)).toEqual({ status: 200, body: "true" });
    expect(fetchMock.mock.calls).toEqual([[upload.address, { method: "PUT", body: JSON.stringify(document, null, 2) }]]);
  });
});
