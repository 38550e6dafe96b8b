"""The page's alert(), confirm() and prompt(): native dialogs, titled with the page's host, whose
answers reach the page as a browser gives them."""

import pytest

from harness.admin.fixture_pages import serve_plain_start_page
from harness.admin.site import ADMIN_HOST
from harness.polling import wait_until

START = f"https://{ADMIN_HOST}/admin/"


@pytest.fixture(autouse=True)
def plain_start_page(admin):
    serve_plain_start_page(admin)


# What the page asks, what the user does in the dialog (xdotool keys, or text to type then keys),
# and what the page gets back.
ANSWERS = [
    ("confirm('Delete lead 7?')", ["Escape"], None, False),
    ("confirm('Delete lead 7?')", ["alt+c"], None, False),  # the mnemonic of _Cancel
    ("confirm('Delete lead 7?')", ["Return"], None, True),  # OK is the default button
    ("confirm('Delete lead 7?')", ["alt+o"], None, True),
    ("alert('Saved')", ["Return"], None, None),
    ("prompt('Name of the new team?', 'Sales')", ["ctrl+a", "BackSpace"], "Support EMEA", "Support EMEA"),
    ("prompt('Name of the new team?', 'Sales')", ["Return"], None, "Sales"),
    ("prompt('Name of the new team?', 'Sales')", ["Escape"], None, None),
]


def test_alert_confirm_and_prompt_show_native_dialogs_whose_answers_reach_the_page(launch_app, admin):
    app = launch_app()
    [main] = app.wait_for_windows()
    page = admin.wait_for_page(href=START)

    for script, keys, text, expected in ANSWERS:
        asking = page.start(f"return {script};")
        dialog = wait_until(lambda: next((window for window in app.windows() if window != main), None),
                            what=f"a dialog for {script}")
        assert dialog.title == ADMIN_HOST, script
        dialog.press(*keys)
        if text is not None:
            dialog.type(text)
            dialog.press("Return")
        assert asking.result() == expected, (script, keys, text)
        app.wait_for_windows(1)
    assert page.run("return location.href") == START
