// @vitest-environment node
// Imports and resets across two devices of one account against the real service: an imported backup wins
// over newer versions on the service and reaches the other device, and a reset never comes undone, also
// when the other device was offline through it or the reset itself was made offline.
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { serializeDocument } from "../model/document";
import { signUp, startService, type RunningService, type SignedInSession } from "../../tests/support/service";
import { machine, startApp as startAppOn, stopApps, type Machine } from "../../tests/support/storeDevices";
import type { AppState, AppStore } from "./types";

let service: RunningService;
let accountCount = 0;

beforeAll(async () => {
  service = await startService();
});

afterAll(async () => {
  stopApps();
  await service?.stop();
});

const newAccount = () => {
  accountCount += 1;
  return signUp(service.baseUrl, { email: `backup-${accountCount}@example.test`, password: "long enough secret", name: "Backup" });
};

/** A text as a host hands it over: piece by piece. */
async function* inTwoPieces(text: string) {
  yield text.slice(0, text.length >> 1);
  yield text.slice(text.length >> 1);
}

/** A device whose backup dialogs hand over `chosen.text` and keep copies in the machine's folders. */
function deviceWithFiles(on: Machine, chosen: { text: string | null }) {
  return {
    on,
    start: (account: SignedInSession) =>
      startAppOn(service.baseUrl, account, on, {
        hasDialogs: () => true,
        openBackupFile: async () => (chosen.text === null ? null : { size: chosen.text.length, pieces: inTwoPieces(chosen.text) }),
        exportDocument: async () => true,
        keepDocumentAs: async (folder, name) => on.folders.set(`${folder}/${name}`, on.folders.get(folder) ?? ""),
      }),
  };
}

const amounts = (state: AppState) => state.data.transactions.map((transaction) => transaction.amount).sort((a, b) => a - b);
const arrives = (check: () => void) => vi.waitFor(check, { timeout: 15_000, interval: 50 });
const add = (store: AppStore, amount: number) =>
  store.getState().addTransaction({ type: "income", amount, date: "2025-03-01", description: "" });

describe("importing a backup on one device", () => {
  test("its records win over newer versions, the others stay, and the second device shows the same", async () => {
    const account = await newAccount();
    const chosen: { text: string | null } = { text: null };
    const phoneMachine = machine();
    const phoneDevice = deviceWithFiles(phoneMachine, chosen);
    const phone = await phoneDevice.start(account);
    const laptop = await startAppOn(service.baseUrl, account, machine());
    await phone.getState().completeCurrencySetup("EUR");
    await add(phone, 10);
    const folder = phone.getState().dataDir!;
    chosen.text = serializeDocument(phone.getState().data);

    // After the backup: the record changes on the other device and a new one is added.
    await arrives(() => expect(amounts(laptop.getState())).toEqual([10]));
    const saved = laptop.getState().data.transactions[0];
    await laptop.getState().updateTransaction({ ...saved, amount: 25 });
    await add(laptop, 40);
    await arrives(() => expect(amounts(phone.getState())).toEqual([25, 40]));
    const beforeImport = phoneMachine.folders.get(folder);

    expect(await phone.getState().importBackupFromDialog()).toEqual({ ok: true });
    expect(amounts(phone.getState())).toEqual([10, 40]);
    const kept = [...phoneMachine.folders.keys()].find((name) => name.startsWith(`${folder}/zembra_data.before-import-`));
    expect(kept && phoneMachine.folders.get(kept)).toBe(beforeImport);
    await arrives(() => expect(amounts(laptop.getState())).toEqual([10, 40]));
    // Nothing later brings the replaced version back.
    await laptop.getState().syncData();
    await phone.getState().syncData();
    expect(amounts(laptop.getState())).toEqual([10, 40]);
    expect(amounts(phone.getState())).toEqual([10, 40]);
    stopApps();
  }, 90_000);

  test.each([
    { name: "a canceled dialog", text: null, outcome: { ok: false, canceled: true } },
    { name: "a file that is not a document", text: "[]", outcome: { ok: false, canceled: false, fault: "not_document" } },
    {
      name: "a record with an impossible date",
      text: '{"settings":{"initialBalance":0,"currency":"RUB"},"transactions":[{"id":"tx-1","type":"income","amount":1,"date":"2025-02-30"}],"categories":[],"goals":[],"activities":[]}',
      outcome: { ok: false, canceled: false, fault: "bad_record" },
    },
  ])(
    "$name changes nothing and keeps no copy",
    async ({ text, outcome }) => {
      const account = await newAccount();
      const phoneMachine = machine();
      const phone = await deviceWithFiles(phoneMachine, { text }).start(account);
      await add(phone, 5);
      const before = phone.getState().data;
      const foldersBefore = [...phoneMachine.folders.keys()];
      expect(await phone.getState().importBackupFromDialog()).toEqual(outcome);
      expect(phone.getState().data).toBe(before);
      expect([...phoneMachine.folders.keys()]).toEqual(foldersBefore);
      stopApps();
    },
    60_000,
  );
});

describe("a reset", () => {
  test("stays on both devices, also for a device that was offline through it and syncs with no edits", async () => {
    const account = await newAccount();
    const laptopMachine = machine();
    const phone = await startAppOn(service.baseUrl, account, machine());
    const laptop = await startAppOn(service.baseUrl, account, laptopMachine);
    await add(phone, 1);
    await add(phone, 2);
    await arrives(() => expect(amounts(laptop.getState())).toEqual([1, 2]));

    laptopMachine.offline = true;
    await phone.getState().clearProfileData();
    expect(amounts(phone.getState())).toEqual([]);
    await phone.getState().syncData();

    stopApps();
    laptopMachine.offline = false;
    const laptopAgain = await startAppOn(service.baseUrl, account, laptopMachine);
    const phoneAgain = await startAppOn(service.baseUrl, account, machine());
    await arrives(() => expect(amounts(laptopAgain.getState())).toEqual([]));
    await laptopAgain.getState().syncData();
    await phoneAgain.getState().syncData();
    expect(amounts(phoneAgain.getState())).toEqual([]);
    expect(amounts(laptopAgain.getState())).toEqual([]);
    stopApps();
  }, 90_000);

  test("made offline is kept and sent when the service is back", async () => {
    const account = await newAccount();
    const phoneMachine = machine();
    const phone = await startAppOn(service.baseUrl, account, phoneMachine);
    const laptop = await startAppOn(service.baseUrl, account, machine());
    await add(phone, 3);
    await arrives(() => expect(amounts(laptop.getState())).toEqual([3]));

    phoneMachine.offline = true;
    await phone.getState().clearProfileData();
    stopApps();
    phoneMachine.offline = false;
    await startAppOn(service.baseUrl, account, phoneMachine);
    const laptopAgain = await startAppOn(service.baseUrl, account, machine());
    await arrives(() => expect(amounts(laptopAgain.getState())).toEqual([]));
    stopApps();
  }, 90_000);
});
