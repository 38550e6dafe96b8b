// The relay, in the shell's isolated script world of the top frame only. The page cannot read or
// change anything here, so what it adds to each call (the document's true address and whether it
// is the top frame) is what native code checks the access rules against.
(function () {
  "use strict";
  // A page opened by another page (a sign-in popup) shares this window's scripts, but it is not
  // an admin window and gets no bridge.
  if (window.opener) {
    return;
  }
  var handler = window.webkit.messageHandlers.quorbitBridge;
  function announce() {
    document.dispatchEvent(new CustomEvent("quorbit:bridge-ready"));
  }
  document.addEventListener("quorbit:bridge-hello", announce);
  document.addEventListener("quorbit:bridge-call", function (event) {
    if (typeof event.detail !== "string") {
      return;
    }
    var id = null;
    try {
      id = JSON.parse(event.detail).id;
    } catch (error) {
      return;
    }
    function answer(reply) {
      reply.id = id;
      document.dispatchEvent(new CustomEvent("quorbit:bridge-reply", { detail: JSON.stringify(reply) }));
    }
    handler
      .postMessage({ call: event.detail, href: location.href, top: window.top === window })
      .then(
        function (value) { answer({ ok: true, value: JSON.parse(value) }); },
        function (error) { answer({ ok: false, error: error instanceof Error ? error.message : String(error) }); }
      );
  });
  announce();
})();
