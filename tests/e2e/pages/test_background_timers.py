"""Pages in minimised and hidden windows keep their timers at full rate: push subscriptions and
polling must not slow down when the user looks elsewhere. A page nobody can see is hidden all the
same: it draws and animates nothing until its window is back."""

import time

from pathlib import Path

from gi.repository import GLib

from harness import dbus_client, processes
from harness.admin.site import ADMIN_HOST

START_PAGE = f"https://{ADMIN_HOST}/admin/"
# A throttled background page fires a 100 ms timer about once a second; a page at full rate fires
# it ten times a second. The bound sits far from both.
TICKS_IN_THREE_SECONDS_AT_LEAST = 15


def ticks_over_three_seconds(page) -> int:
    start = page.run("return window.__ticks;")
    time.sleep(3)
    return page.run("return window.__ticks;") - start


def test_a_minimised_and_then_hidden_window_keeps_its_timers_at_full_rate(app, admin):
    [window] = app.wait_for_windows()
    page = admin.wait_for_page(href=START_PAGE)
    page.run("window.__ticks = 0; setInterval(() => { window.__ticks += 1; }, 100);")

    window.minimize()
    assert window.is_minimized
    assert ticks_over_three_seconds(page) >= TICKS_IN_THREE_SECONDS_AT_LEAST

    window.close()  # the only admin window: hidden, not destroyed
    app.wait_for_windows(count=0)
    assert ticks_over_three_seconds(page) >= TICKS_IN_THREE_SECONDS_AT_LEAST


# Over one second: the page's visibility, the animation frames it was given, the ticks of a 100 ms
# timer, and how far a running CSS animation moved (ms).
ONE_SECOND_OF_THE_PAGE = """
  let spinner = document.getElementById("idle-spinner");
  if (!spinner) {
    spinner = document.createElement("div");
    spinner.id = "idle-spinner";
    spinner.style.cssText = "width: 20px; height: 20px; background: #4f46e5";
    document.body.append(spinner);
    spinner.animate([{ transform: "rotate(0turn)" }, { transform: "rotate(1turn)" }],
                    { duration: 1000, iterations: Infinity });
  }
  const [animation] = spinner.getAnimations();
  const movedFrom = animation.currentTime;
  let frames = 0, ticks = 0;
  let counting = true;
  const frame = () => { if (counting) { frames += 1; requestAnimationFrame(frame); } };
  requestAnimationFrame(frame);
  const timer = setInterval(() => { ticks += 1; }, 100);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  counting = false;
  clearInterval(timer);
  return { visibility: document.visibilityState, frames, ticks, moved: animation.currentTime - movedFrom };
"""


def test_a_page_closed_to_the_tray_is_hidden_draws_nothing_and_keeps_its_timers_until_shown_again(
        app, admin, session_bus):
    [window] = app.wait_for_windows()
    page = admin.wait_for_page(href=START_PAGE)
    shown = page.run(ONE_SECOND_OF_THE_PAGE)
    assert shown["visibility"] == "visible" and shown["frames"] > 0 and shown["moved"] > 0

    window.close()  # the only admin window: hidden, its page kept
    app.wait_for_windows(count=0)
    hidden = page.run(ONE_SECOND_OF_THE_PAGE)
    assert hidden["visibility"] == "hidden"
    assert hidden["frames"] == 0 and hidden["moved"] == 0  # no frame drawn or animated for nobody
    assert hidden["ticks"] >= 5  # a throttled page would get one or two

    # Brought back as the desktop's launcher does it.
    dbus_client.call(dbus_client.connect(session_bus.address), dbus_client.APPLICATION_ID,
                     dbus_client.APPLICATION_PATH, "org.freedesktop.Application", "Activate",
                     GLib.Variant("(a{sv})", ({},)))
    app.wait_for_windows(count=1)
    again = page.run(ONE_SECOND_OF_THE_PAGE)
    assert again["visibility"] == "visible" and again["frames"] > 0 and again["moved"] > 0


def test_neither_the_program_nor_its_web_process_polls_the_memory_of_the_system_or_its_own(app, admin):
    app.wait_for_windows()
    admin.wait_for_page(href=START_PAGE)
    threads = {(task / "comm").read_text().strip() for task in Path(f"/proc/{app.pid}/task").iterdir()}
    assert "PressureMonitor" not in threads  # WebKit's thread that reads /proc every 1 to 5 s
    # A web process told so skips its own measures of itself through /proc/self/smaps.
    [web_process] = processes.web_processes(app.pid)
    environment = Path(f"/proc/{web_process}/environ").read_bytes().split(b"\0")
    assert b"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1" in environment
