// The language the shared blocks speak in; the app provides it from the store.
import { createContext, useCallback, useContext, type ReactNode } from "react";
import { translate, type Language, type TextKey, type TextParams } from "./i18n";

const LanguageContext = createContext<Language>("en");

export function LanguageProvider({ language, children }: { language: Language; children?: ReactNode }) {
  return <LanguageContext.Provider value={language}>{children}</LanguageContext.Provider>;
}

/** The text lookup in the provided language; re-renders only when the language changes. */
export function useT(): (key: TextKey, params?: TextParams) => string {
  const language = useContext(LanguageContext);
  return useCallback((key: TextKey, params?: TextParams) => translate(language, key, params), [language]);
}
