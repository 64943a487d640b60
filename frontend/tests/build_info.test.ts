import { describe, expect, it } from "vitest";
import { shownBuildDate } from "../src/build_info";

describe("shownBuildDate", () => {
  it.each([
    // A date compiled in, long before the answer.
    ["2026-12-01T10:00:00+01:00", "Mon, 21 Dec 2026 22:50:00 GMT", "2026-12-01T10:00:00+01:00"],
    // The time of the request, which a server built without a date sends, in another zone.
    ["2026-12-21T23:50:00+01:00", "Mon, 21 Dec 2026 22:50:00 GMT", undefined],
    ["2026-12-21T23:50:01+01:00", "Mon, 21 Dec 2026 22:50:00 GMT", undefined],
    // Without the answer's time only a readable date is shown.
    ["2026-12-01T10:00:00Z", null, "2026-12-01T10:00:00Z"],
    ["2026-12-01T10:00:00Z", "not a date", "2026-12-01T10:00:00Z"],
    ["", "Mon, 21 Dec 2026 22:50:00 GMT", undefined],
    ["unknown", null, undefined],
  ])("%j answered at %j: %j", (buildDate, served, shown) => {
    expect(shownBuildDate(buildDate, served)).toBe(shown);
  });
});
