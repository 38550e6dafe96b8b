// Lets a fixture page tell the test what it sees. A report is a JSON object with a "kind"; the
// fixture admin records it with the host it was posted to.
"use strict";

window.harnessReport = (kind, details = {}) =>
  fetch("/__report", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ kind, href: location.href, ...details }),
    keepalive: true,
  });

// Every page that loads this script reports, once loaded, what the program gave it.
addEventListener("load", () =>
  harnessReport("loaded", {
    title: document.title,
    userAgent: navigator.userAgent,
    globals: {
      QUORBIT_APP_CONFIG: window.QUORBIT_APP_CONFIG ?? null,
      QuorbitDesktop: window.QuorbitDesktop ? Object.keys(window.QuorbitDesktop).sort() : null,
    },
  }),
);
