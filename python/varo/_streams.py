"""Decompressing streams for PGN paths that end in .gz, .bz2, .xz or .zst.

The readers in `varo._varo` open a compressed path through `open_compressed` and read the
binary stream it returns. gzip, bz2 and lzma come with Python; .zst needs the `zstandard`
package (`pip install varo[zstd]`).
"""

from __future__ import annotations

import io
import os
from typing import Any

ZSTD_MISSING = "reading .zst files needs the zstandard package: pip install varo[zstd]"

# The endings of the paths the readers decompress.
SUFFIXES = (".gz", ".bz2", ".xz", ".zst")


def open_compressed(path: str | bytes | os.PathLike) -> io.RawIOBase | io.BufferedIOBase:
    """A binary stream of the decompressed bytes of the file at `path`, chosen by its suffix."""
    name = os.fsdecode(path).lower()
    if name.endswith(".gz"):
        import gzip

        return gzip.open(path, "rb")
    if name.endswith(".bz2"):
        import bz2

        return bz2.open(path, "rb")
    if name.endswith(".xz"):
        import lzma

        return lzma.open(path, "rb")
    if name.endswith(".zst"):
        try:
            import zstandard
        except ImportError as e:
            raise ImportError(ZSTD_MISSING, name="zstandard") from e
        return ZstdReader(open(path, "rb"), zstandard)
    raise ValueError(f"not a compressed PGN path: {name!r}")


class ZstdReader(io.RawIOBase):
    """The decompressed bytes of a Zstandard file of any number of frames, skippable frames
    (as dumps often start with) included. A file that ends inside a frame raises
    `zstandard.ZstdError` once the bytes before the cut have been read. Seeking works as in
    gzip: forward by decompressing up to the offset, backward by starting again."""

    CHUNK = 1 << 17

    def __init__(self, raw: io.BufferedIOBase, zstandard: Any) -> None:
        """Reads the compressed bytes from `raw`, and closes it when closed."""
        self._zstd = zstandard
        self._raw = raw
        self._decompressor = zstandard.ZstdDecompressor()
        self._frame: Any = None  # the frame being read, or None before the first
        self._out = memoryview(b"")
        self._pos = 0  # of the next decompressed byte

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def tell(self) -> int:
        return self._pos

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        if whence == io.SEEK_CUR:
            offset += self._pos
        elif whence != io.SEEK_SET:
            raise io.UnsupportedOperation("a Zstandard stream seeks only from its start or where it stands")
        if offset < 0:
            raise ValueError(f"negative seek position {offset}")
        if offset < self._pos:
            self._raw.seek(0)
            self._frame, self._out, self._pos = None, memoryview(b""), 0
        skip = bytearray(1 << 16)
        while self._pos < offset:
            if not self.readinto(memoryview(skip)[: min(len(skip), offset - self._pos)]):
                break
        return self._pos

    def readinto(self, buffer: Any) -> int:
        while not self._out:
            if not self._fill():
                return 0
        with memoryview(buffer) as target:
            n = min(len(target), len(self._out))
            target[:n] = self._out[:n]
        self._out = self._out[n:]
        self._pos += n
        return n

    def _fill(self) -> bool:
        """Decompresses the next chunk of the file; False at its end."""
        data = self._raw.read(self.CHUNK)
        if not data:
            if self._frame is not None and not self._frame.eof:
                raise self._zstd.ZstdError("the file ends inside a Zstandard frame")
            return False
        pieces = []
        while data:
            if self._frame is None or self._frame.eof:
                self._frame = self._decompressor.decompressobj()
            pieces.append(self._frame.decompress(data))
            data = self._frame.unused_data if self._frame.eof else b""
        self._out = memoryview(b"".join(pieces))
        return True

    def close(self) -> None:
        if not self.closed:
            self._raw.close()
        super().close()
