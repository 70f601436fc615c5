import { defineTexts } from "./define";

export const currencyTexts = defineTexts(
  {
    "currency.setupTitle": "Initial Setup",
    "currency.setupText": "Select the primary currency for Zembra. You will not be able to change it later.",
    "currency.choice": "Currency",
    "currency.continue": "Continue",
    "currency.primarySet": "Primary currency set: {code}",
    "currency.saveFailed": "Error saving currency",
    "currency.accountUses":
      "The other devices of this account use {name} ({symbol}). Choose it to see the same amounts in the same currency everywhere.",
    "currency.name.RUB": "Russian Ruble",
    "currency.name.USD": "US Dollar",
    "currency.name.EUR": "Euro",
    "currency.name.KZT": "Kazakhstani Tenge",
    "currency.name.BYN": "Belarusian Ruble",
    "currency.name.CNY": "Chinese Yuan",
  },
  {
    "currency.setupTitle": "Первоначальная настройка",
    "currency.setupText": "Выберите основную валюту для ведения учета в Zembra. В дальнейшем изменить валюту будет невозможно.",
    "currency.choice": "Валюта",
    "currency.continue": "Продолжить",
    "currency.primarySet": "Основная валюта установлена: {code}",
    "currency.saveFailed": "Не удалось сохранить валюту",
    "currency.accountUses":
      "Другие устройства этого аккаунта используют валюту: {name} ({symbol}). Выберите её, чтобы везде видеть одни и те же суммы в одной валюте.",
    "currency.name.RUB": "Российский рубль",
    "currency.name.USD": "Доллар США",
    "currency.name.EUR": "Евро",
    "currency.name.KZT": "Казахстанский тенге",
    "currency.name.BYN": "Белорусский рубль",
    "currency.name.CNY": "Китайский юань",
  },
);
