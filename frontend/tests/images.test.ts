import { describe, expect, it } from "vitest";
import { hideImages, KEPT_PREFIX, restoreImages, type Attributes } from "../src/ui/images";
import { NO_IMAGES_POLICY, previewDocument } from "../src/ui/preview";

/** An element's attributes as the DOM keeps them: in order, a set of an existing one keeping
 *  its place. */
class FakeElement implements Attributes {
  readonly attributes = new Map<string, string>();
  constructor(entries: [string, string][]) {
    for (const [name, value] of entries) this.attributes.set(name, value);
  }
  getAttribute(name: string) {
    return this.attributes.get(name) ?? null;
  }
  setAttribute(name: string, value: string) {
    this.attributes.set(name, value);
  }
  removeAttribute(name: string) {
    this.attributes.delete(name);
  }
  list() {
    return [...this.attributes];
  }
}

/** Attributes that still load something from another site. */
function loading(el: FakeElement): string[] {
  return el
    .list()
    .filter(([name, value]) => !name.startsWith(KEPT_PREFIX) && value !== "")
    .filter(
      ([name, value]) =>
        (["src", "srcset", "poster", "background"].includes(name) && !value.startsWith("data:")) ||
        (name === "style" && /url\(/i.test(value)) ||
        name === "srcset",
    )
    .map(([name]) => name);
}

const CASES: [string, [string, string][]][] = [
  [
    "image",
    [
      ["src", "https://cdn.example/oak.jpg"],
      ["alt", "Oak"],
      ["width", "300"],
    ],
  ],
  [
    "image with a srcset",
    [
      ["alt", "Oak"],
      ["src", "//cdn.example/a.jpg"],
      ["srcset", "a.jpg 1x, https://cdn.example/b.jpg 2x"],
    ],
  ],
  ["relative image", [["src", "img/oak.png"]]],
  [
    "poster",
    [
      ["poster", "https://cdn.example/p.jpg"],
      ["controls", ""],
    ],
  ],
  [
    "table background",
    [
      ["background", "https://cdn.example/bg.png"],
      ["class", "x"],
    ],
  ],
  [
    "style with an image",
    [
      ["class", "hero"],
      ["style", "color: red; background: URL( 'https://cdn.example/h.png' )"],
    ],
  ],
  ["style with an image set", [["style", "background-image: image-set('https://cdn.example/a.png' 1x)"]]],
];

describe("images of a formatted text", () => {
  it.each(CASES)("loads nothing while hidden and comes back exactly: %s", (_, entries) => {
    const el = new FakeElement(entries);
    hideImages(el);
    expect(loading(el)).toEqual([]);
    restoreImages(el);
    expect(el.list()).toEqual(entries);
  });

  it.each([
    [
      "embedded image",
      [
        ["src", "data:image/png;base64,iVBORw0KGgo="],
        ["alt", "dot"],
      ],
    ],
    ["plain style", [["style", "text-align: center"]]],
    ["link", [["href", "https://shop.example/care"]]],
  ] as [string, [string, string][]][])(
    "leaves what loads nothing from elsewhere as it is: %s",
    (_, entries) => {
      const el = new FakeElement(entries);
      hideImages(el);
      expect(el.list()).toEqual(entries);
    },
  );

  it("restores nothing that was not kept", () => {
    const el = new FakeElement([
      ["src", ""],
      ["alt", "x"],
    ]);
    restoreImages(el);
    expect(el.list()).toEqual([
      ["src", ""],
      ["alt", "x"],
    ]);
  });
});

describe("the page of a preview", () => {
  const product = '<p>Oak</p><img src="https://cdn.example/oak.jpg">';

  it("forbids images before anything else when they are hidden", () => {
    const page = previewDocument(product, "pl", "/static/preview.css", false);
    const head = page.slice(page.indexOf("<head>") + "<head>".length);
    expect(head.startsWith(`<meta http-equiv="Content-Security-Policy" content="${NO_IMAGES_POLICY}">`)).toBe(
      true,
    );
    expect(NO_IMAGES_POLICY).toBe("img-src data:");
    expect(page.indexOf(product)).toBeGreaterThan(page.indexOf("<body>"));
  });

  it("carries no policy of its own once images are asked for", () => {
    const page = previewDocument(product, "pl", "/static/preview.css", true);
    expect(page).not.toContain("Content-Security-Policy");
    expect(page).toContain('<link rel="stylesheet" href="/static/preview.css">');
  });
});
