// Subscribes an admin page to its user's private push channel with the page's own Pusher client,
// and hands every new notification event to the desktop bridge. Evaluated by the shell after
// each admin page has loaded; a second evaluation in the same document does nothing.
(function () {
  "use strict";
  var PREFIX = "[Quorbit Desktop Push] ";
  var RETRY_MS = 3000;
  var BODY_LIMIT = 120;
  var BODY_KEEP = 117;

  function log(text, extra) {
    if (arguments.length > 1) {
      console.log(PREFIX + text, extra);
    } else {
      console.log(PREFIX + text);
    }
  }

  function warn(text, extra) {
    if (arguments.length > 1) {
      console.warn(PREFIX + text, extra);
    } else {
      console.warn(PREFIX + text);
    }
  }

  if (window._qrbChatInit) {
    log("chat inject skipped: already initialized");
    return;
  }
  window._qrbChatInit = true;

  var shownNotificationIds = new Set();

  function readShellConfig() {
    if (window.__ADMIN_SHELL_CONFIG) {
      return window.__ADMIN_SHELL_CONFIG;
    }
    var element = document.getElementById("admin-shell-config");
    if (!element) {
      return null;
    }
    try {
      return JSON.parse(element.textContent || "{}");
    } catch (error) {
      return null;
    }
  }

  function getPusherConfig() {
    var config = readShellConfig() || {};
    return {
      key: config.reverbKey || "",
      options: {
        cluster: "mt1",
        wsHost: location.hostname,
        wsPort: undefined,
        wssPort: 443,
        forceTLS: true,
        enabledTransports: ["ws", "wss"],
        authEndpoint: "/broadcasting/auth",
      },
    };
  }

  function getEnv() {
    if (window.QUORBIT_APP_CONFIG) {
      return window.QUORBIT_APP_CONFIG.appEnv === "beta" ? "beta" : "prod";
    }
    return location.hostname.indexOf("beta") !== -1 ? "beta" : "prod";
  }

  function getUserId() {
    var config = readShellConfig();
    if (config && Number(config.userId) > 0) {
      return String(config.userId);
    }
    for (var i = 0; i < localStorage.length; i++) {
      var value;
      try {
        value = JSON.parse(localStorage.getItem(localStorage.key(i)));
      } catch (error) {
        continue;
      }
      if (value && value.$user_id) {
        return String(value.$user_id);
      }
    }
    return null;
  }

  function truncate(text) {
    if (text.length <= BODY_LIMIT) {
      return text;
    }
    var kept = text.slice(0, BODY_KEEP);
    // A cut between the two halves of a surrogate pair would leave a lone surrogate, which is not
    // text: the bridge refuses the whole call and the notification is lost. Drop that half too.
    var last = kept.charCodeAt(kept.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) {
      kept = kept.slice(0, -1);
    }
    return kept + "...";
  }

  function showNotification(payload) {
    if (!window.QuorbitDesktop) {
      warn("notification skipped: QuorbitDesktop bridge missing");
      return;
    }
    if (document.hasFocus()) {
      log("notification skipped: document has focus");
      return;
    }
    var id = payload.id === null || payload.id === undefined ? null : String(payload.id);
    if (id !== null && shownNotificationIds.has(id)) {
      log("notification skipped: id " + id + " already shown");
      return;
    }
    if (id !== null) {
      shownNotificationIds.add(id);
    }
    var title = payload.title ? String(payload.title) : "Quorbit";
    var body = payload.body ? String(payload.body) : "";
    log("showing notification: id=" + id + ", bodyLength=" + body.length);
    var openUrl = payload.open_url ? String(payload.open_url) : null;
    window.QuorbitDesktop.showNotification(title, truncate(body) || "New notification", id, openUrl);
  }

  function initPusher() {
    if (window._qrbPusher) {
      return;
    }
    if (!window.Pusher) {
      warn("Pusher missing on page");
      return;
    }
    var env = getEnv();
    var config = getPusherConfig();
    log("initPusher env=" + env + ", hasKey=" + Boolean(config.key) + ", hasDesktopBridge=" +
        Boolean(window.QuorbitDesktop));
    if (!config.key) {
      warn("Pusher config missing key for env=" + env);
      return;
    }
    var userId = getUserId();
    if (!userId) {
      warn("user id not found in localStorage");
      return;
    }
    var client = new window.Pusher(config.key, config.options);
    client.connection.bind("state_change", function (states) { log("connection state_change", states); });
    client.connection.bind("connected", function () { log("connection connected"); });
    client.connection.bind("error", function (error) { warn("connection error", error); });
    var channelName = "private-App.Models.User." + userId;
    var channel = client.subscribe(channelName);
    log("subscribed requested: " + channelName);
    channel.bind("pusher:subscription_succeeded", function () {
      log("subscription succeeded: " + channelName);
    });
    channel.bind("pusher:subscription_error", function (status) {
      warn("subscription error: " + channelName, status);
    });
    channel.bind("AppNotificationCreated", function (payload) {
      log("AppNotificationCreated received");
      showNotification(payload || {});
    });
    window._qrbPusher = client;
  }

  log("chat inject loaded, href=" + location.href + ", hasPusher=" + Boolean(window.Pusher));
  initPusher();
  // Retry until a client exists; after that the timer has nothing left to do, so it stops
  // rather than wake an idle page every few seconds.
  if (!window._qrbPusher) {
    var retry = setInterval(function () {
      initPusher();
      if (window._qrbPusher) {
        clearInterval(retry);
      }
    }, RETRY_MS);
  }
})();
