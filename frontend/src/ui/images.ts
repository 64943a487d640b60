// Product texts name images of other sites; loading one tells that site who is looking and
// when. The editor shows them only when the person asks: until then the formatted view keeps
// the addresses aside, in attributes of their own, and gives them back when the text is read.

/** The attributes through which an element of a formatted text loads an image. */
const IMAGE_ATTRIBUTES = ["src", "srcset", "poster", "background"] as const;
/** Where an address kept aside waits: this prefix and the attribute's name. */
export const KEPT_PREFIX = "data-brevando-kept-";

/** What the hiding and restoring need of an element. */
export interface Attributes {
  getAttribute(name: string): string | null;
  setAttribute(name: string, value: string): void;
  removeAttribute(name: string): void;
}

/** An image address loads from elsewhere unless it is empty or embeds its image (data:). A
 *  srcset may list several, so any srcset counts. */
function loadsFromElsewhere(name: string, value: string): boolean {
  const address = value.trim().toLowerCase();
  if (address === "") return false;
  return name === "srcset" || !address.startsWith("data:");
}

/** A style attribute loads images through url() or image-set(); a CSS escape could spell either. */
function styleLoads(value: string): boolean {
  return /url\(|image-set\(|\\/i.test(value);
}

/** Keeps the image addresses of `el` aside and empties them, so that it loads no image; the
 *  attributes stay where they are, so restoring gives the text back exactly. */
export function hideImages(el: Attributes): void {
  for (const name of [...IMAGE_ATTRIBUTES, "style"]) {
    const value = el.getAttribute(name);
    if (value === null) continue;
    if (name === "style" ? !styleLoads(value) : !loadsFromElsewhere(name, value)) continue;
    el.setAttribute(KEPT_PREFIX + name, value);
    el.setAttribute(name, "");
  }
}

/** Puts back what `hideImages` kept aside. */
export function restoreImages(el: Attributes): void {
  for (const name of [...IMAGE_ATTRIBUTES, "style"]) {
    const kept = el.getAttribute(KEPT_PREFIX + name);
    if (kept === null) continue;
    el.setAttribute(name, kept);
    el.removeAttribute(KEPT_PREFIX + name);
  }
}
