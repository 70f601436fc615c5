declare const __APP_VERSION__: string;
declare const __SERVICE_URL__: string;
declare const __WEBSITE_URL__: string;

interface Window {
  /** The start's early document answer, until the bridge takes it (see host/startRequest.ts). */
  zembraStartDocument?: { from: string; document: Promise<Response | null>; older: Promise<Response | null> };
}
