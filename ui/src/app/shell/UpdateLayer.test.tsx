import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppProvider } from "../../binding/AppContext";
import { FakeHost, installHost, clearHostBetweenTests } from "../../../tests/support/fakeHost";
import { createAppStore } from "../../store/store";
import type { AppStore, UpdateInfo } from "../../store/types";
import { reactRootPerTest } from "../../../tests/support/reactRoot";
import { UpdateLayer } from "./UpdateLayer";

const MB = 1048576;
const testRoot = reactRootPerTest();
clearHostBetweenTests();

const offer: UpdateInfo = {
  hasUpdate: true,
  currentVersion: "0.12.0",
  latestVersion: "0.13.0",
  fileSize: 3 * MB,
  downloadUrl: "https://updates.example/Zembra_Setup_x64.run",
  fileName: "Zembra_Setup_x64.run",
  signature: "c2lnbmF0dXJl",
  mandatory: false,
};

let store: AppStore;
let host: FakeHost;
let finishDownload: { resolve: (value: true) => void; reject: (failure: unknown) => void };

async function open(info: UpdateInfo) {
  const fetch = vi.fn(async () => new Response(JSON.stringify(info)));
  store = createAppStore({ environment: { fetch } });
  await act(() => store.getState().checkForUpdates(false));
  testRoot.render(
    <AppProvider store={store}>
      <UpdateLayer />
    </AppProvider>,
  );
  // The dialog's module, then its progress subscription.
  await act(() => vi.dynamicImportSettled());
  await act(async () => undefined);
}

beforeEach(() => {
  vi.useFakeTimers();
  host = installHost(
    new FakeHost({
      download_and_install_update: () =>
        new Promise((resolve, reject) => {
          finishDownload = { resolve, reject };
        }),
      window_close: () => null,
    }),
  );
});
afterEach(() => vi.useRealTimers());

const dialog = () => document.querySelector<HTMLElement>('[data-testid="update-dialog"]');
const button = (text: string) => Array.from(dialog()!.querySelectorAll("button")).find((b) => b.textContent?.includes(text));
const click = (element: Element) => act(() => void element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
const elapse = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const progressText = () => dialog()!.querySelector('[data-testid="update-progress"]')?.textContent;
const emit = (progress: number, downloadedBytes: number, totalBytes: number) =>
  act(() => host.emit("update-download-progress", { progress, downloadedBytes, totalBytes, status: "downloading" }));

describe("update dialog", () => {
  it("shows the offer and closes 250 ms after Later", async () => {
    await open(offer);
    expect(dialog()!.textContent).toContain("Update Available");
    expect(dialog()!.textContent).toContain("v0.12.0");
    expect(dialog()!.textContent).toContain("v0.13.0");
    expect(dialog()!.textContent).toContain("3.0 MB");
    await click(button("Later")!);
    await elapse(249);
    expect(store.getState().updateInfo).not.toBeNull();
    await elapse(1);
    expect(store.getState().updateInfo).toBeNull();
    expect(dialog()).toBeNull();
  });

  it("offers a mandatory update without Later or close, yet a click outside still closes it", async () => {
    await open({ ...offer, mandatory: true, fileSize: undefined });
    expect(button("Later")).toBeUndefined();
    expect(dialog()!.querySelector('[aria-label="Close"]')).toBeNull();
    expect(dialog()!.textContent).toContain("2.2 MB");
    await click(dialog()!);
    await elapse(250);
    expect(store.getState().updateInfo).toBeNull();
  });

  it("downloads with progress, then closes the window 1500 ms after the installer started", async () => {
    await open(offer);
    await click(button("Update")!);
    expect(host.calls.find((call) => call.command === "download_and_install_update")?.args).toEqual({
      url: offer.downloadUrl,
      fileName: offer.fileName,
      signature: offer.signature,
      size: offer.fileSize,
    });
    expect(progressText()).toContain("Connecting to server...");
    expect(button("Downloading...")!.disabled).toBe(true);
    expect(button("Later")!.disabled).toBe(true);

    await emit(0.5, 1.5 * MB, 3 * MB);
    expect(progressText()).toContain("Downloading: 1.5 / 3.0 MB (50%)");
    expect(dialog()!.querySelector<HTMLElement>(".update-bar-fill")!.style.width).toBe("50%");
    await emit(0, 2 * MB, 0);
    expect(progressText()).toContain("Downloading: 2.0 / 3.0 MB (0%)");

    await click(dialog()!); // ignored while downloading
    await elapse(300);
    expect(store.getState().updateInfo).not.toBeNull();

    await act(async () => finishDownload.resolve(true));
    expect(store.getState().notification).toMatchObject({ text: "Installer launched. Application is restarting...", type: "success" });
    await elapse(1499);
    expect(host.calls.some((call) => call.command === "window_close")).toBe(false);
    await elapse(1);
    expect(host.calls.some((call) => call.command === "window_close")).toBe(true);
  });

  it.each([
    [
      "its own text for a refused installer, not the host's",
      { code: "refused", message: "Установщик отклонён: подпись не подходит к файлу установщика" },
      "Update error: the installer's signature does not match, so it was not run",
    ],
    [
      "the plain text when the reason means nothing to the user",
      { code: "failed", message: "curl: (7) Failed to connect" },
      "Download failed",
    ],
    [
      "the text of a disk failure",
      { code: "disk", message: "No space left on device" },
      "Could not write to disk. Check the free space and the folder's permissions",
    ],
  ])("a failed download shows %s and lets the user try again", async (_name, failure, shown) => {
    await open(offer);
    await click(button("Update")!);
    await act(async () => finishDownload.reject(failure));
    expect(store.getState().notification).toMatchObject({ text: shown, type: "error" });
    expect(button("Update")!.disabled).toBe(false);
    expect(button("Later")!.disabled).toBe(false);
    await elapse(2000);
    expect(host.calls.some((call) => call.command === "window_close")).toBe(false);
  });
});
