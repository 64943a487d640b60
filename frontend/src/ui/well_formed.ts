/**
 * Whether a text passes the server's markup check as far as the browser's own XML parser can
 * tell: a well-formed fragment (XML's five entities only) with at least one element. Used to
 * place a refusal beside the field that caused it, never to decide what is sent.
 */
export function isWellFormed(html: string): boolean {
  const doc = new DOMParser().parseFromString(`<fragment>${html}</fragment>`, "application/xml");
  if (doc.getElementsByTagName("parsererror").length > 0) return false;
  return doc.documentElement.getElementsByTagName("*").length > 0;
}
