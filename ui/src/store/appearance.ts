// Theme and language: chosen here, remembered in Web Storage and the bootstrap config (the machine's, not
// the account's); app/ shows the chosen look on the page.

import type { AppConfig } from "../host/bridge";
import { readStored, writeStored } from "../model/rules/storage";
import { rememberTheme, startBorders, startTheme } from "../model/rules/theme";
import { toLanguage } from "../ui/i18n";
import type { StoreCore } from "./core";
import type { StoreDependencies } from "./environment";
import type { AppearanceOperations, Language } from "./types";

export const LANGUAGE_STORAGE_KEY = "zembra_language";

function readLanguage(value: unknown): Language | null {
  return value === "ru" || value === "en" ? toLanguage(value) : null;
}

export function storedLanguage(storage: Storage): Language | null {
  return readLanguage(readStored(storage, LANGUAGE_STORAGE_KEY));
}

export interface Appearance extends AppearanceOperations {
  /** Applies the start-up choice: Web Storage first, then the bootstrap config. */
  applyStartConfig(config: AppConfig): void;
}

export function createAppearance(core: StoreCore, { host, env }: StoreDependencies): Appearance {
  /** Config writes in order, so a theme and a language chosen quickly do not overwrite each other. */
  let configWrites: Promise<unknown> = Promise.resolve();
  const persistConfig = (change: Partial<AppConfig>, failure: string) => {
    configWrites = configWrites
      .then(async () => {
        const config = await host.readBootstrapConfig();
        await host.writeBootstrapConfig({ ...config, ...change });
      })
      .catch((error) => console.error(failure, error));
  };

  return {
    applyStartConfig: (config) => {
      const theme = startTheme(env.storage, config);
      const language = storedLanguage(env.storage) ?? readLanguage(config.language) ?? "en";
      core.set({ theme, solidBorders: startBorders(env.storage, config), language });
    },
    setTheme: (theme) => {
      if (theme === core.state.theme) return;
      core.set({ theme });
      rememberTheme(env.storage, theme);
      persistConfig({ theme }, "Failed to persist theme:");
    },
    setLanguage: (language) => {
      core.set({ language });
      // When the storage refuses, the bootstrap config still keeps the choice.
      writeStored(env.storage, LANGUAGE_STORAGE_KEY, language);
      persistConfig({ language }, "Failed to persist language:");
    },
    t: (key, params) => env.translate(core.state.language, key, params),
  };
}
