// The server lets browsers keep "/" for a month, while every other path of the application is
// fetched fresh; a kept copy may name script files that a later build removed. Leaving "/"
// before any of them loads keeps such a copy harmless. The application then picks the right
// language for the path. A file of its own, with a name that no build changes, because the
// back office runs no inline script.
if (location.pathname === "/") {
  var code = (navigator.language || "").slice(0, 2).toLowerCase();
  location.replace("/" + (/^[a-z]{2}$/.test(code) ? code : "en") + "/");
}
