// A document with one of each kind of record, some of them malformed as older or hand-edited files have them.
import type { LoadedDocument } from "../../src/model/document";

export const SYNC_NOW = Date.UTC(2025, 2, 10, 12, 0, 0);

export const syncDocumentFixture: LoadedDocument = {
  settings: {
    initialBalance: 0,
    currency: "USD",
    createdAt: "2025-01-01T00:00:00.000Z",
    pinCode: "1234",
    updatedAt: 900,
    deviceId: "phone",
  },
  transactions: [
    {
      id: "tx-1",
      type: "expense",
      amount: 12.5,
      categoryId: "cat-1",
      date: "2025-03-01",
      description: "",
      createdAt: "2025-03-01T10:00:00.000Z",
      updatedAt: 1500,
      deviceId: "phone",
    },
    { id: "tx-2", type: "saving", amount: 100, goalId: "goal-1", date: "2025-03-02" },
    { id: "tx-3", type: "income", amount: "oops" as unknown as number, date: "2025-03-03", createdAt: "not a date" },
  ],
  categories: [
    { id: "cat-1", name: "Food", type: "expense", icon: "restaurant", color: "#FF0000", monthlyLimit: 500, updatedAt: 1000 },
    {
      id: "food",
      name: "Imported",
      type: "expense",
      icon: "x",
      color: "#00FF00",
      monthlyLimit: 0,
      updatedAt: undefined as unknown as number,
    },
  ],
  goals: [
    {
      id: "goal-1",
      name: "Car",
      targetAmount: 1000,
      currentAmount: 100,
      icon: "savings",
      color: "var(--accent-cyan)",
      createdAt: "2025-01-02T00:00:00.000Z",
      completedAt: "2025-03-05T00:00:00.000Z",
    },
    {
      id: "goal-2",
      name: "Trip",
      targetAmount: 50,
      currentAmount: undefined as unknown as number,
      icon: "flight",
      color: "#123456",
      createdAt: undefined as unknown as string,
    },
  ],
  plannedExpenses: [{ id: "plan-1", title: "Rent", amount: 700, date: "2025-04-01", createdAt: "2025-03-01T00:00:00.000Z" }],
  activities: [
    {
      id: "act-1",
      action: "transaction_create",
      title: "Расход",
      description: "Food",
      entityType: "transaction",
      entityId: "tx-1",
      amount: -12.5,
      icon: "x",
      iconColor: "y",
      timestamp: "2025-03-01T10:00:00.000Z",
      date: "2025-03-01",
      time: "10:00",
    },
  ],
};
