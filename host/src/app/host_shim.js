// Page-side interface of the host, injected before any page script runs.
// Requests travel as JSON text; the host answers JSON text
// {"ok":true,"value":...} or {"ok":false,"error":"...","code":"..."}, always as
// the text of the message's rejection (so the host never makes a script value),
// and nothing the host returns is ever evaluated as script. `invoke` rejects with
// the error text alone; `call` rejects with {code, message}.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.zembraHost;
  const config = Object.freeze(ZEMBRA_HOST_CONFIG);
  const listeners = new Map();
  let nextListenerId = 1;

  const errorText = (error) =>
    error !== null && typeof error === "object" && "message" in error ? String(error.message) : String(error);

  const failure = (code, message) => Object.freeze({ code, message });

  const settle = (replyText) => {
    let reply;
    try {
      reply = JSON.parse(replyText);
    } catch {
      reply = null;
    }
    // Not an answer of the host: the channel itself failed.
    if (reply === null || typeof reply !== "object" || typeof reply.ok !== "boolean") throw failure("internal", replyText);
    if (reply.ok) return reply.value;
    throw failure(typeof reply.code === "string" ? reply.code : "failed", String(reply.error));
  };

  const call = (command, args) => {
    let request;
    try {
      request = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(failure("invalid_argument", `Invalid arguments for ${String(command)}: ${errorText(error)}`));
    }
    return channel.postMessage(request).then(
      (value) => settle(String(value)),
      (error) => settle(errorText(error)),
    );
  };

  const invoke = (command, args) =>
    call(command, args).catch((error) => {
      throw error.message;
    });

  const listen = (event, handler) => {
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    const id = nextListenerId++;
    listeners.set(id, { event: String(event), handler });
    return Promise.resolve(id);
  };

  const unlisten = (event, id) => {
    const listener = listeners.get(id);
    if (listener && listener.event === String(event)) listeners.delete(id);
    return Promise.resolve();
  };

  // Called by the host with the event name and the payload as JSON text.
  const deliver = (event, payloadText) => {
    const payload = JSON.parse(payloadText);
    for (const [id, listener] of listeners) {
      if (listener.event !== event) continue;
      try {
        listener.handler({ event, id, payload });
      } catch (error) {
        console.error(`Host event handler for ${event} failed:`, error);
      }
    }
  };

  Object.defineProperty(window, "__zembraHostDeliver", { value: deliver });
  Object.defineProperty(window, "zembraHost", {
    value: Object.freeze({ invoke, call, listen, unlisten, config }),
    enumerable: true,
  });
})();
