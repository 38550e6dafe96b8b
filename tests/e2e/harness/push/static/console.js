// Forwards what tests cannot see otherwise: every console line of the page as a "console" report,
// and whether it has focus, as "focus" reports (at its load event, then at each change), each with
// the page's own clock (t, in ms).
// Loaded in <head>, before any script that logs.
"use strict";

(() => {
  const report = (kind, details) =>
    fetch("/__report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ kind, href: location.href, t: performance.now(), ...details }),
      keepalive: true,
    }).catch(() => {});

  const describe = (value) => {
    if (typeof value === "string") return value;
    try {
      return JSON.stringify(value) ?? String(value);
    } catch {
      return String(value);
    }
  };

  for (const level of ["log", "info", "warn", "error"]) {
    const original = console[level].bind(console);
    console[level] = (...values) => {
      original(...values);
      report("console", { level, text: values.map(describe).join(" ") });
    };
  }
  addEventListener("load", () => report("focus", { focused: document.hasFocus() }));
  addEventListener("focus", () => report("focus", { focused: true }));
  addEventListener("blur", () => report("focus", { focused: false }));
})();
