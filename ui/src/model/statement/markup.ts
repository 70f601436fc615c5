// A small, forgiving reader of tagged text for the statement formats: OFX 1.x is SGML whose value
// elements are never closed (`<TRNAMT>-12.50` then the next tag), OFX 2.x and CAMT are XML. One
// rule reads all three: a start tag followed directly by text is a value element, closed by its end
// tag if one follows or else by the next tag. An end tag closes every element opened since its start
// tag; a stray end tag is ignored. The reader never throws: a damaged file yields what it holds.
// It runs in a Worker, where no DOMParser exists.

export interface MarkupElement {
  /** The name without a namespace prefix, as written (OFX names are upper case, CAMT mixed). */
  name: string;
  attributes: Record<string, string>;
  children: MarkupElement[];
  /** The text of a value element, entities decoded and trimmed; "" for a container. */
  text: string;
}

const ENTITIES: Readonly<Record<string, string>> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00A0" };

function decodeEntities(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(/&(#x[0-9a-fA-F]+|#\d+|[a-zA-Z]+);/g, (whole, name: string) => {
    if (name[0] === "#") {
      const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[name.toLowerCase()] ?? whole;
  });
}

const localName = (name: string) => name.slice(name.indexOf(":") + 1);

function parseAttributes(text: string): Record<string, string> {
  const attributes: Record<string, string> = {};
  for (const match of text.matchAll(/([^\s=/]+)\s*=\s*("([^"]*)"|'([^']*)'|[^\s>]+)/g)) {
    attributes[match[1]] = decodeEntities(match[3] ?? match[4] ?? match[2]);
  }
  return attributes;
}

/** Skips a construct that ends with `end` (a comment, CDATA, processing instruction), or to the end. */
const after = (text: string, from: number, end: string) => {
  const found = text.indexOf(end, from);
  return found < 0 ? text.length : found + end.length;
};

/**
 * The elements of a tagged text under one synthetic root named "". A start tag named in `neverNested`
 * closes an element of that name still open: a file that leaves such an aggregate unclosed would
 * otherwise hide every later one inside it.
 */
export function readMarkup(text: string, neverNested: ReadonlySet<string> = new Set()): MarkupElement {
  const root: MarkupElement = { name: "", attributes: {}, children: [], text: "" };
  const open: MarkupElement[] = [root];
  let index = text.indexOf("<");
  while (index >= 0 && index < text.length) {
    if (text.startsWith("<!--", index)) {
      index = text.indexOf("<", after(text, index + 4, "-->"));
      continue;
    }
    if (text.startsWith("<![CDATA[", index)) {
      // CDATA holds a value: it becomes the text of the element it stands in.
      const end = after(text, index + 9, "]]>");
      const parent = open[open.length - 1];
      if (parent.children.length === 0) parent.text += text.slice(index + 9, end - 3);
      index = text.indexOf("<", end);
      continue;
    }
    if (text.startsWith("<?", index) || text.startsWith("<!", index)) {
      index = text.indexOf("<", after(text, index + 2, ">"));
      continue;
    }
    const close = text.indexOf(">", index);
    if (close < 0) break;
    const tag = text.slice(index + 1, close);
    index = close + 1;
    if (tag.startsWith("/")) {
      closeElement(open, localName(tag.slice(1).trim()));
      index = text.indexOf("<", index);
      continue;
    }
    const selfClosing = tag.endsWith("/");
    const body = selfClosing ? tag.slice(0, -1) : tag;
    const nameEnd = body.search(/\s|$/);
    const element: MarkupElement = {
      name: localName(body.slice(0, nameEnd)),
      attributes: parseAttributes(body.slice(nameEnd)),
      children: [],
      text: "",
    };
    if (neverNested.has(element.name)) closeElement(open, element.name);
    open[open.length - 1].children.push(element);
    const next = text.indexOf("<", index);
    if (selfClosing) {
      index = next;
      continue;
    }
    const value = text.slice(index, next < 0 ? text.length : next).trim();
    if (value === "") {
      open.push(element);
    } else {
      element.text = decodeEntities(value);
      // XML closes a value element at once; SGML leaves it open and the next tag ends it.
      if (next >= 0 && text.startsWith("</", next)) {
        const endName = localName(text.slice(next + 2, text.indexOf(">", next)).trim());
        if (endName === element.name) {
          index = text.indexOf("<", after(text, next, ">"));
          continue;
        }
      }
    }
    index = next;
  }
  return root;
}

/** An end tag closes its element and everything opened inside it; one without a start tag is ignored. */
function closeElement(open: MarkupElement[], name: string) {
  for (let depth = open.length - 1; depth > 0; depth--) {
    if (open[depth].name === name) {
      open.length = depth;
      return;
    }
  }
}

/** The first child with the name, if any. */
export const child = (element: MarkupElement | undefined, name: string) => element?.children.find((item) => item.name === name);

/** The element at a path of child names, if every step exists. */
export function at(element: MarkupElement | undefined, ...path: string[]): MarkupElement | undefined {
  let current = element;
  for (const name of path) current = child(current, name);
  return current;
}

/** The text at a path, or "" when the path does not exist. */
export const textAt = (element: MarkupElement | undefined, ...path: string[]) => at(element, ...path)?.text ?? "";

/** The text of the first element with the name at any depth, in document order; "" when none. */
export function firstText(element: MarkupElement, name: string): string {
  for (const item of element.children) {
    if (item.name === name) return item.text;
    const inner = firstText(item, name);
    if (inner) return inner;
  }
  return "";
}

/** Every element with the name at any depth, in document order. */
export function findAll(element: MarkupElement, name: string): MarkupElement[] {
  const found: MarkupElement[] = [];
  const stack = [...element.children].reverse();
  while (stack.length > 0) {
    const current = stack.pop()!;
    if (current.name === name) found.push(current);
    else for (let index = current.children.length - 1; index >= 0; index--) stack.push(current.children[index]);
  }
  return found;
}
