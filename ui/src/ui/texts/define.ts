/** One area's texts: the English table names the keys, the Russian one must hold exactly the same. */
export function defineTexts<const E extends Record<string, string>>(en: E, ru: { [K in keyof E]: string }) {
  return { en, ru };
}
