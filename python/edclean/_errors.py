"""The exceptions of the package."""
from __future__ import annotations


class Error(Exception):
    """Base of every error the package raises for the library's sake.

    ``message`` holds the text exactly as the library (or the loader) wrote it.
    """

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message

    def __str__(self) -> str:
        return self.message


class ScanRefused(Error):
    """The library refused a scan; ``message`` is its reason, unchanged."""


class RequestRefused(Error):
    """The library refused a deletion request as a whole; nothing was removed."""


class LibraryNotFound(Error):
    """libedclean could not be loaded; ``message`` says what was tried."""
