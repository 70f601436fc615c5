import { defineTexts } from "./define";

/** What a failed action says when its failure code tells the user something to act on. */
export const failureTexts = defineTexts(
  {
    "failure.unavailable": "This cannot be done right now. Try again",
    "failure.disk": "Could not write to disk. Check the free space and the folder's permissions",
    "failure.damaged": "The file is damaged; nothing was changed",
    "failure.noDocument": "Nothing was saved: the account's data file is not open",
    "failure.historyUnread": "The older transactions could not be read; nothing was changed",
  },
  {
    "failure.unavailable": "Сейчас это недоступно. Попробуйте ещё раз",
    "failure.disk": "Не удалось записать на диск. Проверьте свободное место и права на папку",
    "failure.damaged": "Файл повреждён; ничего не изменено",
    "failure.noDocument": "Ничего не сохранено: файл данных аккаунта не открыт",
    "failure.historyUnread": "Не удалось прочитать более старые операции; ничего не изменено",
  },
);
