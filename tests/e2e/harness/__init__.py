"""Shared pieces of the end-to-end tests and the demo run: the test network, the display, the
fixture admin and the program under test."""
