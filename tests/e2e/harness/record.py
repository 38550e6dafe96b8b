"""An append-only list that background threads fill and tests read or wait on."""

import threading
import time
from typing import Callable, Generic, TypeVar

T = TypeVar("T")


class Record(Generic[T]):
    def __init__(self, name: str):
        self.name = name
        self._items: list[T] = []
        self._changed = threading.Condition()

    def append(self, item: T) -> None:
        with self._changed:
            self._items.append(item)
            self._changed.notify_all()

    def clear(self) -> None:
        with self._changed:
            self._items.clear()

    def items(self) -> list[T]:
        with self._changed:
            return list(self._items)

    def __len__(self) -> int:
        with self._changed:
            return len(self._items)

    def wait_for(self, match: Callable[[T], bool], timeout: float, since: int = 0) -> T:
        """The first item from index `since` on that matches, waiting up to `timeout` seconds for it.

        Items recorded before the call count, so a test never misses one that came early; pass
        `since=len(record)` to wait for a new one.
        """
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = next((item for item in self._items[since:] if match(item)), None)
                if found is not None:
                    return found
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    seen = "\n  ".join(map(repr, self._items[since:])) or "(nothing)"
                    raise TimeoutError(f"nothing matching in {self.name} after {timeout} s; it holds:\n  {seen}")
                self._changed.wait(remaining)
