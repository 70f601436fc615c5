// The data document's on-disk text, built from per-record parts.
//
// The file is exactly JSON.stringify(document, null, 2). The host keeps it as ordered parts: for a
// top-level array, the text of each element with the element's id; for any other member, its value
// text. Each part arrives already indented for its depth, so the host joins texts and never formats
// a number itself. Everyday changes render only the records that changed.

const MEMBER_INDENT = "\n  ";
const ELEMENT_INDENT = "\n    ";

/** One element of a top-level array as the host keeps it. */
export interface ElementText {
  /** The element's own top-level string `id`, or "" when it has none. */
  id: string;
  text: string;
}

/** One top-level member of the document, in document order. */
export type MemberPart = { key: string; text: string } | { key: string; elements: ElementText[] };

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The id the host files an element under. */
export function elementId(element: unknown): string {
  return isPlainObject(element) && typeof element.id === "string" ? element.id : "";
}

/** Text of one element of a top-level array, indented for its place in the file. */
export function elementText(element: unknown): string {
  // Inside an array JSON writes values it cannot represent (undefined, functions) as null.
  return (JSON.stringify(element, null, 2) ?? "null").replaceAll("\n", ELEMENT_INDENT);
}

/** Text of a non-array member's value; undefined when JSON leaves the member out. */
export function memberText(value: unknown): string | undefined {
  return (JSON.stringify(value, null, 2) as string | undefined)?.replaceAll("\n", MEMBER_INDENT);
}

export function elementPart(element: unknown): ElementText {
  return { id: elementId(element), text: elementText(element) };
}

/** The parts of a whole document, in its own member order. */
export function documentParts(document: object): MemberPart[] {
  const parts: MemberPart[] = [];
  for (const [key, value] of Object.entries(document)) {
    if (Array.isArray(value)) {
      parts.push({ key, elements: value.map(elementPart) });
      continue;
    }
    const text = memberText(value);
    if (text !== undefined) parts.push({ key, text });
  }
  return parts;
}

/** Joins parts into the file's text, byte for byte what JSON.stringify(document, null, 2) gives. */
export function assembleDocumentText(parts: readonly MemberPart[]): string {
  if (parts.length === 0) return "{}";
  const pieces: string[] = [];
  parts.forEach((part, index) => {
    pieces.push(index === 0 ? "{" : ",", MEMBER_INDENT, JSON.stringify(part.key), ": ");
    if ("text" in part) pieces.push(part.text);
    else if (part.elements.length === 0) pieces.push("[]");
    else {
      pieces.push("[");
      part.elements.forEach((element, at) => pieces.push(at === 0 ? ELEMENT_INDENT : `,${ELEMENT_INDENT}`, element.text));
      pieces.push(MEMBER_INDENT, "]");
    }
  });
  pieces.push("\n}");
  // One join, so the large text is copied once.
  return pieces.join("");
}

// ---- Changes to the parts ----------------------------------------------------------------------------

/** An element put into a list at its final index: new ids are inserted, known ids get the new text in place. */
export interface PutElement extends ElementText {
  index: number;
}

/** One change to the parts; a batch applies in order, all or nothing. */
export type DocumentChange =
  { member: string; text: string } | { list: string; remove: string[]; put: PutElement[] } | { list: string; replace: ElementText[] };

/** The host's own prefix for a batch it will not apply, so a stand-in's refusal reads the same. */
export const REFUSED_PREFIX = "Document changes refused: ";

function refuse(reason: string): never {
  throw new Error(REFUSED_PREFIX + reason);
}

function applyListChange(elements: ElementText[], change: { list: string; remove: string[]; put: PutElement[] }): ElementText[] {
  const positions = new Map<string, number>();
  // An id held by two elements names neither; the page then saves the list whole.
  const ambiguous = new Set<string>();
  elements.forEach((element, index) => {
    if (positions.has(element.id)) ambiguous.add(element.id);
    if (element.id !== "") positions.set(element.id, index);
  });
  const checkUnambiguous = (id: string) => {
    if (ambiguous.has(id)) refuse(`element id "${id}" appears more than once in "${change.list}"`);
  };
  const removed = new Set<string>();
  for (const id of change.remove) {
    checkUnambiguous(id);
    if (!positions.has(id) || removed.has(id)) refuse(`no element "${id}" to remove from "${change.list}"`);
    removed.add(id);
  }
  const next = elements.filter((element) => !removed.has(element.id));
  const puts = [...change.put].sort((a, b) => a.index - b.index);
  const seen = new Set<string>();
  for (const put of puts) {
    if (put.id === "" || seen.has(put.id)) refuse(`element id "${put.id}" put twice or empty in "${change.list}"`);
    seen.add(put.id);
    checkUnambiguous(put.id);
    const known = positions.has(put.id) && !removed.has(put.id);
    if (known) {
      if (next[put.index]?.id !== put.id) refuse(`element "${put.id}" of "${change.list}" is not at index ${put.index}`);
      next[put.index] = { id: put.id, text: put.text };
    } else {
      if (!Number.isInteger(put.index) || put.index < 0 || put.index > next.length) {
        refuse(`index ${put.index} is out of range for "${change.list}"`);
      }
      next.splice(put.index, 0, { id: put.id, text: put.text });
    }
  }
  return next;
}

/** The parts after a batch of changes; throws a "refused" error and leaves `parts` as they were. */
export function applyChangesToParts(parts: readonly MemberPart[], changes: readonly DocumentChange[]): MemberPart[] {
  const next = [...parts];
  const place = (key: string, part: MemberPart) => {
    const at = next.findIndex((existing) => existing.key === key);
    if (at < 0) next.push(part);
    else next[at] = part;
  };
  for (const change of changes) {
    if ("member" in change) {
      place(change.member, { key: change.member, text: change.text });
      continue;
    }
    const current = next.find((part) => part.key === change.list);
    if (current && !("elements" in current)) refuse(`"${change.list}" is not a list`);
    const elements = current ? current.elements : [];
    if ("replace" in change) {
      const ids = change.replace.map((element) => element.id).filter((id) => id !== "");
      if (new Set(ids).size !== ids.length) refuse(`duplicate element ids in the new "${change.list}"`);
      place(change.list, { key: change.list, elements: [...change.replace] });
    } else {
      place(change.list, { key: change.list, elements: applyListChange(elements, change) });
    }
  }
  return next;
}
