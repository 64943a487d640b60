import { start } from "./app";
import "./styles.css";

const root = document.getElementById("app") as HTMLElement;
start(root).catch((err: unknown) => {
  // Without settings and languages there are no texts either, so this one message is English.
  root.replaceChildren();
  const box = document.createElement("main");
  box.className = "card narrow";
  const title = document.createElement("h1");
  title.textContent = "The back office could not start";
  const text = document.createElement("p");
  text.textContent = `${err instanceof Error ? err.message : String(err)} – reload the page to try again.`;
  box.append(title, text);
  root.append(box);
});
