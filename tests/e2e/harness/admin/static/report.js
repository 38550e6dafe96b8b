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

// Names this document in its reports, so that a test can run scripts in it (harness/admin/remote.py).
const harnessPageId = Math.random().toString(36).slice(2) + Date.now().toString(36);

// Every page that loads this script reports, once loaded, what the program gave it.
addEventListener("load", () => {
  harnessReport("loaded", {
    page: harnessPageId,
    top: window.top === window,
    title: document.title,
    userAgent: navigator.userAgent,
    globals: {
      QUORBIT_APP_CONFIG: window.QUORBIT_APP_CONFIG ?? null,
      QuorbitDesktop: window.QuorbitDesktop ? Object.keys(window.QuorbitDesktop).sort() : null,
    },
  });
  takeScripts();
});

const AsyncFunction = (async () => {}).constructor;

async function runScript({ call, source }) {
  try {
    const value = await new AsyncFunction(source)();
    await harnessReport("result", { call, ok: true, value: value === undefined ? null : value });
  } catch (error) {
    await harnessReport("result", { call, ok: false, error: error instanceof Error ? error.message : String(error) });
  }
}

async function takeScripts() {
  for (;;) {
    let response;
    try {
      response = await fetch(`/__harness/next-script?page=${harnessPageId}`, { cache: "no-store" });
    } catch (error) {
      // A navigation that starts stops the document's loads, also when it is cancelled later
      // and the document stays. Ask again; a document that is really gone runs no more timers.
      await new Promise((resolve) => setTimeout(resolve, 100));
      continue;
    }
    if (response.status === 200) {
      runScript(await response.json());
    } else if (response.status !== 204) {
      return;
    }
  }
}
