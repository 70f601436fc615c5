// A document opened without one of its lists, which the start reads after the first screen. A long history's
// journal is most of its bytes, and its older transactions most of the rest: the first screen needs neither, so
// the store shows the rest at once and each list joins once it has been read. Until then every document
// committed from that one lacks it too. What reads or writes such a list whole waits for it: a whole save writes
// the document with it joined, a profile reset and sync runs start once it has joined, and (for the
// transactions) every data operation and every screen beyond the first waits for it.

import { withLaterJournal, withLaterTransactions, type ZembraDocument } from "../model/document";
import type { StoreCore } from "./core";

interface Awaited<Info> {
  info: Info;
  /** Reads the list (once): its parsed `{"<list>": [...]}`. */
  read(): Promise<unknown>;
  /** Reads the list if not yet, and settles once it has joined the open document (or that was left). */
  join(): Promise<void>;
  /** Settles once the list has joined or its document was left, without starting to read it. */
  readonly arrived: Promise<void>;
  /** Settles `arrived`: another document was loaded in its place. */
  left(): void;
}

export interface LaterList<Info = undefined> {
  /** `document`, just committed, lacks the list, which `read` brings; `info` is what stands in for it meanwhile. */
  expect(document: ZembraDocument, read: () => Promise<unknown>, info: Info): void;
  /** What stands in for the list while `document` waits for it; undefined once it has joined or for a whole one. */
  awaitedInfo(document: ZembraDocument): Info | undefined;
  /** Starts reading `document`'s list, if it is awaited and not read yet. */
  load(document: ZembraDocument): void;
  /** Resolves once `document`'s list has joined, reading it now if needed; at once for a whole document. */
  joined(document: ZembraDocument): Promise<void>;
  /** Resolves once `document`'s list has joined (or it was left), without reading it; at once for a whole document. */
  arrived(document: ZembraDocument): Promise<void>;
  /** `into` (by default `document`) as a whole save must write it: with `document`'s list, read now if needed. */
  whole(document: ZembraDocument, into?: ZembraDocument): Promise<ZembraDocument>;
}

/** `join` puts the parsed list into the open document. */
export function createLaterList<Info = undefined>(
  core: StoreCore,
  join: (document: ZembraDocument, parsed: unknown) => ZembraDocument,
): LaterList<Info> {
  const awaiting = new WeakMap<ZembraDocument, Awaited<Info>>();
  /** The documents this list's joins made: they wait for it no longer. */
  const joinedHere = new WeakSet<ZembraDocument>();

  // Documents made from one still waiting wait for the same list (another list joining makes one too); a load
  // starts over, and what waited for the list of the document it replaced need wait no longer.
  core.onCommit(({ before, after, origin }) => {
    const awaited = awaiting.get(before);
    if (!awaited) return;
    if (origin === "load") awaited.left();
    else if (!joinedHere.has(after)) awaiting.set(after, awaited);
  });

  return {
    expect(document, read, info) {
      let reading: Promise<unknown> | null = null;
      let joining: Promise<void> | null = null;
      let arrive = () => undefined as void;
      const awaited: Awaited<Info> = {
        info,
        read: () => (reading ??= read()),
        join: () =>
          (joining ??= awaited
            .read()
            .then(
              async (parsed) => {
                const current = core.state.data;
                if (awaiting.get(current) !== awaited) return; // another document is open now
                const joined = join(current, parsed);
                joinedHere.add(joined);
                await core.commit(joined, "later");
              },
              (error) => console.error("A list of the open document could not be read:", error),
            )
            .finally(arrive)),
        arrived: new Promise<void>((resolve) => (arrive = resolve)),
        left: () => arrive(),
      };
      awaiting.set(document, awaited);
    },
    awaitedInfo: (document) => awaiting.get(document)?.info,
    load: (document) => void awaiting.get(document)?.join(),
    joined: async (document) => {
      await awaiting.get(document)?.join();
    },
    arrived: async (document) => {
      await awaiting.get(document)?.arrived;
    },
    whole: async (document, into = document) => {
      const awaited = awaiting.get(document);
      if (!awaited) return into;
      void awaited.join();
      return join(into, await awaited.read());
    },
  };
}

/** The lists a start reads after its first screen: the older transactions, then the journal. */
export interface LaterLists {
  journal: LaterList;
  /** Stands in with the balance effect of the transactions it lacks. */
  transactions: LaterList<{ movement: number }>;
  /** Starts reading `document`'s later lists, the transactions first: screens and data operations wait for them. */
  load(document: ZembraDocument): void;
  /** Resolves once every later list of `document` has joined or was left, without reading any. */
  arrived(document: ZembraDocument): Promise<void>;
  /** `document` as a whole save must write it: with every later list, read now if needed. */
  whole(document: ZembraDocument): Promise<ZembraDocument>;
}

export function createLaterLists(core: StoreCore): LaterLists {
  const journal = createLaterList(core, withLaterJournal);
  const transactions = createLaterList<{ movement: number }>(core, withLaterTransactions);
  return {
    journal,
    transactions,
    load: (document) => {
      void transactions.joined(document).finally(() => journal.load(core.state.data));
    },
    arrived: async (document) => {
      await Promise.all([transactions.arrived(document), journal.arrived(document)]);
    },
    whole: async (document) => journal.whole(document, await transactions.whole(document)),
  };
}
