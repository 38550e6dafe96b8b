// The page side of the command bridge, in the page's own script world. It cannot reach native
// code by itself: it hands each call to the relay in the shell's isolated world through a DOM
// event, and the relay answers the same way. The page learns only what the answer says.
(function () {
  "use strict";
  if (window.__QUORBIT_INTERNALS__) {
    return;
  }
  var pending = new Map();
  var nextId = 1;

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

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var request;
      try {
        request = JSON.stringify({ id: id, command: String(command), args: args === undefined ? {} : args });
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      document.dispatchEvent(new CustomEvent("quorbit:bridge-call", { detail: request }));
    });
  }

  Object.defineProperty(window, "__QUORBIT_INTERNALS__", {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
