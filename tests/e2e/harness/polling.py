"""Waiting for a state that nothing announces: poll it until it holds or time runs out."""

import time
from typing import Callable, TypeVar

T = TypeVar("T")


def wait_until(condition: Callable[[], T], timeout: float = 10, what: str = "the condition") -> T:
    """The first true value `condition()` gives, asked every 50 ms; TimeoutError after `timeout` s."""
    deadline = time.monotonic() + timeout
    while not (value := condition()):
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what} did not hold within {timeout} s")
        time.sleep(0.05)
    return value


def wait_for_count(listing: Callable[[], list[T]], count: int, timeout: float, what: str) -> list[T]:
    """`listing()` once it holds exactly `count` items, asked every 50 ms; TimeoutError after
    `timeout` s, naming how many `what` there were instead."""
    deadline = time.monotonic() + timeout
    while len(items := listing()) != count:
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what}: {len(items)}, not {count}, after {timeout} s")
        time.sleep(0.05)
    return items
