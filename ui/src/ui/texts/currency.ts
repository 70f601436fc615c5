import { defineTexts } from "./define";

export const currencyTexts = defineTexts(
  {
    "currency.setupTitle": "Initial Setup",
    "currency.setupText": "Select the primary currency for Zembra. You will not be able to change it later.",
    "currency.choice": "Currency",
    "currency.continue": "Continue",
    "currency.primarySet": "Primary currency set: {code}",
    "currency.saveFailed": "Error saving currency",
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
    "currency.name.RUB": "Российский рубль",
    "currency.name.USD": "Доллар США",
    "currency.name.EUR": "Евро",
    "currency.name.KZT": "Казахстанский тенге",
    "currency.name.BYN": "Белорусский рубль",
    "currency.name.CNY": "Китайский юань",
  },
);
