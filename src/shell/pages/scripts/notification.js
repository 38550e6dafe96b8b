// The page's standard Notification interface, taken over by the notification facility: pages
// learn whether notifications are permitted, but may not create one or ask for permission this
// way; native notifications come only through the program's own command.
(function () {
  "use strict";
  var internals = window.__QUORBIT_INTERNALS__;
  if (!internals) {
    return;
  }
  var permission = "default";

  function Notification(title, options) {
    if (!(this instanceof Notification)) {
      throw new TypeError("Failed to construct 'Notification': Please use the 'new' operator.");
    }
    var self = this;
    this.title = String(title);
    this.body = options && options.body !== undefined ? String(options.body) : "";
    this.onclick = null;
    this.onerror = null;
    this.onshow = null;
    this.onclose = null;
    internals.invoke("notifications.show", { title: this.title, body: this.body }).catch(function (error) {
      if (typeof self.onerror === "function") {
        self.onerror(new Event("error"));
      }
      console.warn("[Quorbit Desktop] notification refused:", error);
    });
  }
  Notification.prototype.close = function () {};
  Object.defineProperty(Notification, "permission", {
    get: function () { return permission; },
    enumerable: true,
  });
  Notification.requestPermission = function (callback) {
    var request = internals.invoke("notifications.request_permission", {});
    if (typeof callback === "function") {
      request.then(callback, function () { callback(permission); });
    }
    return request;
  };

  // The bridge holds this call until its relay is ready.
  internals.invoke("notifications.permission_query", {}).then(
    function (granted) { permission = granted ? "granted" : "denied"; },
    function () {}
  );

  Object.defineProperty(window, "Notification", {
    value: Notification,
    writable: true,
    configurable: true,
    enumerable: false,
  });
})();
