// The admin page's view of the desktop shell. It runs at document start in the top frame of every
// page an admin window loads, and does nothing outside the admin domain.
(function () {
  "use strict";

  var ADMIN_DOMAIN = "@QUORBIT_ADMIN_DOMAIN@";

  function isAdminHost(hostname) {
    return hostname === ADMIN_DOMAIN || hostname.endsWith("." + ADMIN_DOMAIN);
  }

  // A page that another page opened (a sign-in popup) may share an admin window's scripts; it is
  // not an admin window, so it gets nothing.
  if (window.opener) {
    return;
  }
  if (window.location.protocol !== "https:" || !isAdminHost(window.location.hostname)) {
    return;
  }

  function define(name, value) {
    Object.defineProperty(window, name, {
      value: Object.freeze(value),
      writable: false,
      configurable: false,
      enumerable: true,
    });
  }

  define("QUORBIT_APP_CONFIG", /*APP_CONFIG*/);

  var isMac = /Mac/.test(navigator.platform);

  function isQrbUrl(href) {
    var url;
    try {
      url = new URL(href, window.location.href);
    } catch (error) {
      return false;
    }
    return url.protocol === "https:" && isAdminHost(url.hostname);
  }

  function openInNewWindow(href) {
    window.open(href, "_blank");
  }

  document.addEventListener(
    "keydown",
    function (event) {
      var modifier = isMac ? event.metaKey : event.ctrlKey;
      var other = isMac ? event.ctrlKey : event.metaKey;
      if (!modifier || event.shiftKey || event.altKey || other) {
        return;
      }
      if (!event.key || event.key.toLowerCase() !== "n") {
        return;
      }
      event.preventDefault();
      openInNewWindow(QUORBIT_APP_CONFIG.onlineUrl);
    },
    true
  );

  function qrbLinkFor(event) {
    if (event.defaultPrevented || !event.target || typeof event.target.closest !== "function") {
      return null;
    }
    var link = event.target.closest("a[href]");
    if (!link || link.hasAttribute("download") || !isQrbUrl(link.href)) {
      return null;
    }
    return link;
  }

  document.addEventListener("click", function (event) {
    if (event.button !== 0 || !(event.metaKey || event.ctrlKey || event.shiftKey)) {
      return;
    }
    var link = qrbLinkFor(event);
    if (link) {
      event.preventDefault();
      openInNewWindow(link.href);
    }
  });

  document.addEventListener("auxclick", function (event) {
    if (event.button !== 1) {
      return;
    }
    var link = qrbLinkFor(event);
    if (link) {
      event.preventDefault();
      openInNewWindow(link.href);
    }
  });

  function text(value) {
    return value === null || value === undefined ? null : String(value);
  }

  define("QuorbitDesktop", {
    showNotification: function (title, body, id, openUrl) {
      var bridge = window.__QUORBIT_INTERNALS__;
      if (!bridge || typeof bridge.invoke !== "function") {
        console.warn("[Quorbit Desktop] notification skipped: native bridge missing");
        return;
      }
      bridge
        .invoke("show_notification", { title: text(title), body: text(body), id: text(id), openUrl: text(openUrl) })
        .catch(function (error) {
          console.warn(
            "[Quorbit Desktop] notification failed:",
            error && typeof error.message === "string" && error.message ? error.message : error
          );
        });
    },
    showBrowserNotification: function () {},
  });
})();
