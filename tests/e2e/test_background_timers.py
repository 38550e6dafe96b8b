"""Pages in minimised and hidden windows keep their timers at full rate: push subscriptions and
polling must not slow down when the user looks elsewhere."""

import time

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
