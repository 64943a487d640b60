/**
 * The build date worth showing, out of the settings' `build_date` and the `Date` header of the
 * same answer. A server built without a date answers the time of the request instead; a date
 * that equals the answer's own time (within `slackSeconds`) is that, not a build's, and so is
 * not shown, nor is a date that cannot be read.
 */
export function shownBuildDate(
  buildDate: string,
  served: string | null | undefined,
  slackSeconds = 2,
): string | undefined {
  const built = Date.parse(buildDate);
  if (buildDate.trim() === "" || Number.isNaN(built)) return undefined;
  const answered = served ? Date.parse(served) : Number.NaN;
  if (!Number.isNaN(answered) && Math.abs(answered - built) <= slackSeconds * 1000) return undefined;
  return buildDate;
}
