import type { Category, ZembraDocument } from "../document";
import { ID_PREFIXES } from "../document";
import { quoted, CORAL, withJournal, definedFields, findById, replaceById, type Moment } from "./journal";

export type NewCategory = Omit<Category, "id" | "updatedAt">;

// ---- Categories ---------------------------------------------------------------------------------------

function categoryDescription(category: Pick<Category, "name" | "type">): string {
  return `${quoted(category.name)} (${category.type === "income" ? "Доход" : "Расход"})`;
}

function categoryLook(category: Pick<Category, "icon" | "color">) {
  return { icon: category.icon || "category", iconColor: category.color || CORAL };
}

export function addCategory(document: ZembraDocument, fields: NewCategory, moment: Moment): ZembraDocument {
  const record = { id: moment.makeId(ID_PREFIXES.category), ...definedFields(fields), updatedAt: moment.epochMs } as Category;
  return withJournal(document, { categories: [...document.categories, record] }, moment, {
    action: "category_create",
    title: "Создана категория",
    description: categoryDescription(record),
    entityType: "category",
    entityId: record.id,
    ...categoryLook(record),
  });
}

export function updateCategory(document: ZembraDocument, record: Category, moment: Moment): ZembraDocument {
  const updated: Category = { ...record, updatedAt: moment.epochMs };
  return withJournal(document, { categories: replaceById(document.categories, record.id, () => updated) }, moment, {
    action: "category_update",
    title: "Изменена категория",
    description: categoryDescription(updated),
    entityType: "category",
    entityId: record.id,
    ...categoryLook(updated),
  });
}

export function deleteCategory(document: ZembraDocument, id: string, moment: Moment): ZembraDocument {
  const category = findById(document.categories, id);
  const transactions = document.transactions.some((transaction) => transaction.categoryId === id)
    ? document.transactions.map((transaction) => {
        if (transaction.categoryId !== id) return transaction;
        const { categoryId: _removed, ...uncategorized } = transaction;
        return uncategorized;
      })
    : document.transactions;
  return withJournal(document, { categories: document.categories.filter((record) => record.id !== id), transactions }, moment, {
    action: "category_delete",
    title: "Удалена категория",
    description: quoted(category?.name ?? "Категория"),
    entityType: "category",
    entityId: id,
    icon: "delete",
    iconColor: CORAL,
  });
}
