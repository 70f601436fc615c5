// Changes to the data document as pure functions: (document, input, moment) → new document.
// Each data operation returns a new document with its journal entry at the head of
// `activities`, or null when it has nothing to do. Unchanged records keep their identity,
// so the serializer can reuse their text. One file per area.

export type { Moment } from "./journal";
export * from "./transactions";
export * from "./categories";
export * from "./goals";
export * from "./planning";
export * from "./profile";
export * from "./statement";
