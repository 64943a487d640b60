// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { htmlEditor, type MarkupCheck } from "../src/ui/html_editor";
import { forgetTabs } from "../src/ui/tabs";

// The views of a markup field, one shown at a time, and how the text moves between them.

/** An editor of the field "Usage" in the page, with its views and controls found by role. */
function usage(initial: string, options: { check?: MarkupCheck; memory?: string } = {}) {
  let inputs = 0;
  const editor = htmlEditor({
    label: "Usage",
    initial,
    t: (key) => key,
    lang: "en",
    onInput: () => (inputs += 1),
    memory: options.memory ?? "editor.usage",
    check: options.check,
  });
  document.body.append(editor.row);
  const row = editor.row;
  const tab = (key: string) => row.querySelector<HTMLButtonElement>(`[role=tab][id^="tab-${key}-"]`)!;
  const editable = row.querySelector<HTMLElement>(".rich")!;
  const source = row.querySelector<HTMLTextAreaElement>("textarea.source")!;
  const frame = row.querySelector<HTMLIFrameElement>("iframe.preview")!;
  const panelOf = (el: Element) => el.closest<HTMLElement>("[role=tabpanel]")!;
  const shown = () =>
    (["edit", "source", "preview"] as const).filter((key) => !panelOf(viewOf[key]()).hidden);
  const viewOf = { edit: () => editable, source: () => source, preview: () => frame };
  const note = row.querySelector<HTMLElement>(".field-hint")!;
  return { editor, row, tab, editable, source, frame, shown, note, inputs: () => inputs };
}

const SAFE = "<p>Wash <strong>by hand</strong>.</p><ul><li>Dry upright.</li></ul>";
const UNSAFE = '<p>Wash by hand.</p><img src="x.png" onerror="window.pwned = 1" alt="">';

beforeEach(() => {
  document.body.replaceChildren();
  forgetTabs();
  // The preview draws on the next frame.
  vi.stubGlobal("requestAnimationFrame", (draw: FrameRequestCallback) => setTimeout(() => draw(0), 0));
  // jsdom has no editing commands; the formatted view asks for one when it gets the focus.
  Object.defineProperty(document, "execCommand", { value: () => true, configurable: true });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the views of a markup field", () => {
  it("shows one view at a time, starting with the formatted one, with the toolbar in it", () => {
    const { row, shown, tab } = usage(SAFE);
    expect(shown()).toEqual(["edit"]);
    expect(tab("edit").getAttribute("aria-selected")).toBe("true");
    const toolbar = row.querySelector("[role=toolbar]")!;
    expect(toolbar.closest("[role=tabpanel]")?.id).toBe(tab("edit").getAttribute("aria-controls"));
    tab("source").click();
    expect(shown()).toEqual(["source"]);
    // The toolbar goes along to the source, where only undo and redo work.
    expect(toolbar.closest("[role=tabpanel]")?.id).toBe(tab("source").getAttribute("aria-controls"));
    const enabled = [...toolbar.querySelectorAll("button")].filter((b) => !b.disabled);
    expect(enabled.map((b) => b.getAttribute("aria-label"))).toEqual(["editor.undo", "editor.redo"]);
    tab("preview").click();
    expect(shown()).toEqual(["preview"]);
  });

  it("lays the text out a block a line in the source, and an edit there reaches the other views", async () => {
    const { editor, editable, source, tab, frame, inputs } = usage(SAFE);
    tab("source").click();
    expect(source.value).toBe("<p>Wash <strong>by hand</strong>.</p>\n<ul>\n<li>Dry upright.</li>\n</ul>");
    source.value = "<p>Dry <em>flat</em>.</p>";
    source.dispatchEvent(new Event("input"));
    expect(editor.value()).toBe("<p>Dry <em>flat</em>.</p>");
    expect(inputs()).toBe(1);
    tab("preview").click();
    await vi.waitFor(() => expect(frame.srcdoc).toContain("<body><p>Dry <em>flat</em>.</p></body>"));
    tab("edit").click();
    expect(editable.innerHTML).toBe("<p>Dry <em>flat</em>.</p>");
  });

  it("keeps each editing view as it is when the text did not change meanwhile", () => {
    const { editable, source, tab } = usage(SAFE);
    const paragraph = editable.firstChild;
    tab("preview").click();
    tab("edit").click();
    // The same nodes: the browser's undo history of the formatted view survives the preview.
    expect(editable.firstChild).toBe(paragraph);
    tab("source").click();
    // Typed without the line breaks the layout would add.
    source.value = "<p>one</p><p>two</p>";
    source.dispatchEvent(new Event("input"));
    tab("preview").click();
    tab("source").click();
    expect(source.value).toBe("<p>one</p><p>two</p>");
  });

  it("edits a text it cannot format safely as source, says so in every view, and does not remember that", () => {
    const { shown, note, tab, editor } = usage(UNSAFE);
    expect(shown()).toEqual(["source"]);
    expect(note.hidden).toBe(false);
    tab("preview").click();
    expect(note.hidden).toBe(false);
    expect(editor.value()).toBe(UNSAFE);
    // Chosen by the person: the next editor of the field shows the preview; one that was
    // only sent to the source by its text would not have made the source the choice.
    expect(usage(SAFE).shown()).toEqual(["preview"]);
    document.body.replaceChildren();
    forgetTabs();
    usage(UNSAFE);
    expect(usage(SAFE).shown()).toEqual(["edit"]);
  });

  it("opens each field in the view last chosen for it", () => {
    usage(SAFE).tab("source").click();
    const again = usage(SAFE);
    expect(again.shown()).toEqual(["source"]);
    expect(again.source.value).toContain("<li>Dry upright.</li>");
    expect(usage(SAFE, { memory: "editor.description" }).shown()).toEqual(["edit"]);
  });

  it("takes the focus back from the preview to the view edited last", () => {
    const first = usage(SAFE);
    first.tab("source").click();
    first.tab("preview").click();
    first.editor.focus();
    expect(first.shown()).toEqual(["source"]);
    expect(document.activeElement).toBe(first.source);

    const second = usage(SAFE, { memory: "editor.other" });
    second.tab("preview").click();
    second.editor.focus();
    expect(second.shown()).toEqual(["edit"]);
    expect(document.activeElement).toBe(second.editable);
  });

  it("keeps the markup check in sight in every view, and shows a refused place in the source", async () => {
    vi.useFakeTimers();
    const text = "<p>Broken <b>markup</p>";
    const check: MarkupCheck = (html) =>
      Promise.resolve({
        text: html,
        verdict: { ok: false, error: "bad_html", reason: "unclosed b", offset: 13, line: 1, column: 14 },
      });
    const { row, shown, tab, source } = usage(text, { check, memory: "editor.refused" });
    const status = row.querySelector<HTMLElement>(".markup-check")!;
    tab("preview").click();
    await vi.advanceTimersByTimeAsync(500);
    expect(status.hidden).toBe(false);
    expect(status.closest("[role=tabpanel]")).toBeNull();
    status.querySelector<HTMLButtonElement>("button")!.click();
    expect(shown()).toEqual(["source"]);
    expect(document.activeElement).toBe(source);
    expect(source.value).toBe(text);
    expect(source.selectionStart).toBe(13);
  });
});
