// The first screen's fonts are asked for from the page's head, while its script loads. Otherwise WebKit asks for
// each font only when a layout first meets text drawn in it, and every late font lays the screen out and draws it
// again before the first screen settles.

import type { Plugin } from "vite";
import { ICON_FONT_ADDRESS } from "./iconFont.ts";

/** The text fonts' subsets a first screen can draw in: Latin, Cyrillic, and latin-ext for currency signs. */
const FIRST_SCREEN_TEXT_FONTS = [
  "inter-latin",
  "inter-latin-ext",
  "inter-cyrillic",
  "jetbrains-mono-latin",
  "jetbrains-mono-latin-ext",
  "jetbrains-mono-cyrillic",
];

/**
 * The addresses to preload among the built files: the icon font and the first screen's text font subsets. A subset
 * missing from the build (a font package that renamed its files) fails the build instead of being dropped unnoticed.
 */
export function fontPreloadAddresses(builtFiles: readonly string[]): string[] {
  const addresses = FIRST_SCREEN_TEXT_FONTS.map((subset) => {
    const pattern = new RegExp(`^assets/${subset}-wght-normal-[\\w-]+\\.woff2$`);
    const file = builtFiles.find((name) => pattern.test(name));
    if (!file) throw new Error(`The font subset ${subset} to preload is not among the built files`);
    return `/${file}`;
  });
  return [ICON_FONT_ADDRESS, ...addresses];
}

/** Adds a preload link to the built page's head for each of the first screen's fonts. */
export function fontPreloads(): Plugin {
  return {
    name: "zembra-font-preloads",
    apply: "build",
    transformIndexHtml: (_html, context) =>
      fontPreloadAddresses(Object.keys(context.bundle ?? {})).map((href) => ({
        tag: "link",
        attrs: { rel: "preload", as: "font", type: "font/woff2", crossorigin: true, href },
        injectTo: "head",
      })),
  };
}
