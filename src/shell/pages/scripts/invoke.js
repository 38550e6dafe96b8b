// The page side of the command bridge, in the page's own script world. It cannot reach native
// code by itself: it hands each call to the relay in the shell's isolated world through a DOM
// event, and the relay answers the same way. The page learns only what the answer says.
//
// The relay's world and this one start in no fixed order, so the two greet each other: calls made
// before the relay has answered the greeting wait for it.
(function () {
  "use strict";
  // Pages that another page opened (sign-in popups) share this window's scripts but are not admin
  // windows: they get no bridge.
  if (window.__QUORBIT_INTERNALS__ || window.opener) {
    return;
  }
  var pending = new Map();
  var waiting = [];
  var relayReady = false;
  var nextId = 1;

  function send(request) {
    document.dispatchEvent(new CustomEvent("quorbit:bridge-call", { detail: request }));
  }

  document.addEventListener("quorbit:bridge-ready", function () {
    if (relayReady) {
      return;
    }
    relayReady = true;
    waiting.splice(0).forEach(send);
  });
  document.dispatchEvent(new CustomEvent("quorbit:bridge-hello"));

  document.addEventListener("quorbit:bridge-reply", function (event) {
    var reply;
    try {
      reply = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    var call = pending.get(reply.id);
    if (!call) {
      return;
    }
    pending.delete(reply.id);
    if (reply.ok) {
      call.resolve(reply.value);
    } else {
      call.reject(reply.error);
    }
  });

  // Half of a surrogate pair is not text: native code would refuse the whole call. It becomes
  // U+FFFD, as a browser does when it sends such a string anywhere.
  function wellFormed(key, value) {
    return typeof value === "string" && typeof value.toWellFormed === "function" ? value.toWellFormed() : value;
  }

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var request;
      try {
        request = JSON.stringify({ id: id, command: String(command), args: args === undefined ? {} : args }, wellFormed);
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      if (relayReady) {
        send(request);
      } else {
        waiting.push(request);
      }
    });
  }

  Object.defineProperty(window, "__QUORBIT_INTERNALS__", {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
