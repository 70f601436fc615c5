// @vitest-environment node
// Two devices of one account, each a whole store with its own storage, talking to the real
// account service on loopback: changes travel through the background sync, the live channel
// and the pull, and a PIN that arrives by pull locks only at the next start.
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { memoryStorage } from "../../tests/support/memoryStorage";
import { signUp, startService, type RunningService, type SignedInSession } from "../../tests/support/service";
import { machine, startApp as startAppOn, stopApps, type Machine } from "../../tests/support/storeDevices";
import type { AppState } from "./types";

let service: RunningService;
let account: SignedInSession;

beforeAll(async () => {
  service = await startService();
  account = await signUp(service.baseUrl, { email: "two-devices@example.test", password: "long enough secret", name: "Two" });
});

afterAll(async () => {
  await service?.stop();
});

const startApp = (on: Machine) => startAppOn(service.baseUrl, account, on);

const amounts = (state: AppState) => state.data.transactions.map((transaction) => transaction.amount);
const arrives = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 50 });

describe("two devices of one account", () => {
  test("changes, deletions and the PIN travel between them", async () => {
    const phoneMachine = machine();
    const laptopMachine = machine();
    try {
      const phone = await startApp(phoneMachine);
      const laptop = await startApp(laptopMachine);
      expect(phone.getState().dataDir).toBe(`user_${account.user.id}`);

      await phone.getState().completeCurrencySetup("EUR");
      await phone.getState().addTransaction({ type: "income", amount: 1200, date: "2025-03-01", description: "" });
      await phone.getState().addGoal({ name: "Bike", targetAmount: 900, icon: "pedal_bike", color: "var(--accent-cyan)" });
      await arrives(() => expect(amounts(laptop.getState())).toEqual([1200]));
      await arrives(() => expect(laptop.getState().data.goals.map((goal) => goal.name)).toEqual(["Bike"]));
      // The service's copy does not carry the currency: each device chooses its own.
      expect(laptop.getState().currency).toBe("RUB");

      const goalId = laptop.getState().data.goals[0].id;
      await laptop.getState().depositToGoal(goalId, 300);
      await arrives(() => expect(phone.getState().data.goals[0].currentAmount).toBe(300));
      expect(phone.getState().balance).toBe(900);

      const income = phone.getState().data.transactions.find((transaction) => transaction.type === "income")!;
      await phone.getState().deleteTransaction(income.id);
      await arrives(() => expect(amounts(laptop.getState())).toEqual([300]));
      expect(amounts(phone.getState())).toEqual([300]);

      await phone.getState().updatePinCode("2468");
      await arrives(() => expect(laptop.getState().data.settings.pinCode).toBe("2468"));
      expect(laptop.getState().isLocked).toBe(false);

      stopApps();
      const laptopAgain = await startApp(laptopMachine);
      expect(laptopAgain.getState().isLocked).toBe(true);
      expect(amounts(laptopAgain.getState())).toEqual([300]);
    } finally {
      stopApps();
    }
  }, 60_000);

  test("a deletion made offline survives the app killed and Web Storage lost before it was sent", async () => {
    const phoneMachine = machine();
    const laptopMachine = machine();
    try {
      const phone = await startApp(phoneMachine);
      const laptop = await startApp(laptopMachine);
      await phone.getState().addTransaction({ type: "income", amount: 77, date: "2025-03-01", description: "" });
      await arrives(() => expect(amounts(laptop.getState())).toContain(77));

      phoneMachine.offline = true;
      const added = phone.getState().data.transactions.find((transaction) => transaction.amount === 77)!;
      await phone.getState().deleteTransaction(added.id);
      stopApps();
      // Killed before WebKit flushed Web Storage: the session, the sync state and any outbox there are gone;
      // the data folder holds what the deletion's commit wrote.
      // The killed app stays offline; the restarted one is a new process on the same folders.
      const phoneRestarted: Machine = { ...phoneMachine, local: memoryStorage(), session: memoryStorage(), offline: false };

      const phoneAgain = await startApp(phoneRestarted);
      const laptopAgain = await startApp(laptopMachine);
      await arrives(() => expect(amounts(laptopAgain.getState())).not.toContain(77));
      await arrives(() => expect(phoneAgain.getState().data.pendingDeletions?.transactions).toEqual([]));
      expect(amounts(phoneAgain.getState())).not.toContain(77);
    } finally {
      stopApps();
    }
  }, 60_000);
});
