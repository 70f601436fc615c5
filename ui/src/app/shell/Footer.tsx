import { openProductWebsite } from "../../cloud/session";
import { websiteUrl } from "../../cloud/config";
import { dragRegion } from "./inputRules";

/** Host name of an address in lower case, for showing it as a link. */
export function displayHost(address: string): string {
  try {
    return new URL(address).host.toLowerCase();
  } catch {
    return address.toLowerCase();
  }
}

/** Website link in the middle and the version at the right; the bar itself moves the window. */
export function Footer() {
  const address = websiteUrl();
  return (
    <footer className="app-footer" {...dragRegion}>
      <a
        className="app-footer-link"
        href={address}
        onClick={(event) => {
          event.preventDefault();
          void openProductWebsite();
        }}
      >
        {displayHost(address)}
      </a>
      <span className="app-footer-version">v{__APP_VERSION__}</span>
    </footer>
  );
}
