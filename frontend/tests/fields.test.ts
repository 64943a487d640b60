import { describe, expect, it } from "vitest";
import {
  acceptedTexts,
  changedFields,
  initialAcceptance,
  refusedMarkupField,
  UPDATABLE,
} from "../src/fields";
import { normaliseMarkup } from "../src/markup";

const saved = {
  description: "<p>a&#160;b</p>",
  description_short: "<p>s</p>",
  meta_description: "md",
  meta_title: "mt",
  name: "Mug",
  available_now: "now",
  available_later: "later",
  usage: "<p>u</p>",
};

describe("product fields", () => {
  it("sends only what changed, with markup normalised first", () => {
    expect(
      changedFields(
        saved,
        {
          description: "<p>a&nbsp;b</p>", // the same text once normalised
          usage: "<p>u<br></p>",
          name: "Mug 2",
          meta_title: "mt",
        },
        normaliseMarkup,
      ),
    ).toEqual({ usage: "<p>u<br/></p>", name: "Mug 2" });
  });

  it("lets plain fields become empty", () => {
    expect(changedFields(saved, { meta_title: "" }, normaliseMarkup)).toEqual({ meta_title: "" });
  });

  it.each([
    [{ name: "x", usage: "<p>bad" }, "usage"],
    [{ description: "<p>bad", usage: "<p>bad" }, "description"],
    [{ description: "<p>ok</p>", description_short: "<p>bad" }, "description_short"],
    [{ description: "<p>ok</p>" }, undefined],
  ])("places a markup refusal of %o beside %s", (sent, expected) => {
    expect(refusedMarkupField(sent, (html) => !html.includes("bad"))).toBe(expected);
  });

  it("saves the accepted translations only, normalised", () => {
    const proposal = { ...saved, description: "<p>x&nbsp;<br></p>", name: "Kubek" };
    expect(acceptedTexts(proposal, new Set(["description", "name"] as const), normaliseMarkup)).toEqual({
      description: "<p>x&#160;<br/></p>",
      name: "Kubek",
    });
  });

  it("accepts every field, or only those the target lacks", () => {
    expect([...initialAcceptance(saved, false)]).toEqual([...UPDATABLE]);
    expect([...initialAcceptance({ ...saved, name: " ", usage: "" }, true)]).toEqual(["name", "usage"]);
    expect([...initialAcceptance(undefined, true)]).toEqual([...UPDATABLE]);
  });
});
