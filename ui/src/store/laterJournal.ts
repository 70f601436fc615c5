// A document opened without its journal. The journal is most of a long history's bytes and the first screen
// needs none of it, so the store shows the rest at once and reads the journal once the start has settled.
// Until it joins, every document committed from that one lacks the older entries. Changes still go to the host
// as batches (new entries go to the head of the host's whole journal); whatever reads or writes the journal
// whole waits for it: a whole save writes the document with the journal joined, a profile reset starts once it
// has joined (both read it at once when needed), and sync runs start once it has joined.

import { withLaterJournal, type ZembraDocument } from "../model/document";
import type { StoreCore } from "./core";

interface Awaited {
  /** Reads the journal (once): the parsed `{"activities": [...]}`. */
  read(): Promise<unknown>;
  /** Reads the journal if not yet, and settles once it has joined the open document (or that was left). */
  join(): Promise<void>;
  /** Settles once the journal has joined or its document was left, without starting to read it. */
  readonly arrived: Promise<void>;
  /** Settles `arrived`: another document was loaded in its place. */
  left(): void;
}

export interface LaterJournal {
  /** `document`, just committed, lacks its journal, which `read` brings. */
  expect(document: ZembraDocument, read: () => Promise<unknown>): void;
  /** Starts reading `document`'s journal, if it is awaited and not read yet. */
  load(document: ZembraDocument): void;
  /** Resolves once `document`'s journal has joined, reading it now if needed; at once for a whole document. */
  joined(document: ZembraDocument): Promise<void>;
  /** Resolves once `document`'s journal has joined (or it was left), without reading it; at once for a whole document. */
  arrived(document: ZembraDocument): Promise<void>;
  /** `document` as a whole save must write it: with its journal, read now if needed. */
  whole(document: ZembraDocument): Promise<ZembraDocument>;
}

export function createLaterJournal(core: StoreCore): LaterJournal {
  const awaiting = new WeakMap<ZembraDocument, Awaited>();

  // Documents made from one still waiting wait for the same journal; a load starts over, and what waited for
  // the journal of the document it replaced need wait no longer.
  core.onCommit(({ before, after, origin }) => {
    const awaited = awaiting.get(before);
    if (awaited && (origin === "local" || origin === "sync")) awaiting.set(after, awaited);
    if (awaited && origin === "load") awaited.left();
  });

  return {
    expect(document, read) {
      let reading: Promise<unknown> | null = null;
      let joining: Promise<void> | null = null;
      let arrive = () => undefined as void;
      const awaited: Awaited = {
        read: () => (reading ??= read()),
        join: () =>
          (joining ??= awaited
            .read()
            .then(
              async (parsed) => {
                const current = core.state.data;
                if (awaiting.get(current) !== awaited) return; // another document is open now
                await core.commit(withLaterJournal(current, parsed), "journal");
              },
              (error) => console.error("The journal of the open document could not be read:", error),
            )
            .finally(arrive)),
        arrived: new Promise<void>((resolve) => (arrive = resolve)),
        left: () => arrive(),
      };
      awaiting.set(document, awaited);
    },
    load: (document) => void awaiting.get(document)?.join(),
    joined: async (document) => {
      await awaiting.get(document)?.join();
    },
    arrived: async (document) => {
      await awaiting.get(document)?.arrived;
    },
    whole: async (document) => {
      const awaited = awaiting.get(document);
      if (!awaited) return document;
      void awaited.join();
      return withLaterJournal(document, await awaited.read());
    },
  };
}
