"""Whether two motifs of one series are one recurrence: the same windows, or the same copies at
another phase or length. Without a length the motifs of all lengths are merged by it
(`zorp_miner.within.lengths`); at a length given, a motif of a view without the drift that is
one found before is dropped (`zorp_miner.within.motifs`)."""

from __future__ import annotations

from typing import Protocol

import numpy as np
import numpy.typing as npt


class Windowed(Protocol):
    """A motif of one series as these rules see it: its series, its length and its windows'
    starts (a `zorp_miner.within.motifs.WithinMotif`)."""

    @property
    def series(self) -> int: ...

    @property
    def length(self) -> int: ...

    @property
    def starts(self) -> npt.NDArray[np.int64]: ...


def coincide(a: Windowed, b: Windowed) -> bool:
    """Whether a and b, motifs of one series, are one shape found at two lengths (or twice):
    most of the windows of the one with fewer (either, when they hold as many) share at least
    half the shorter length with a window of the other, or have one of its windows at one
    offset from them (the same within a quarter of the shorter length; at most the two lengths
    apart): two parts of a longer shape, side by side in each of its copies."""
    if a.series != b.series:
        return False
    if len(a.starts) > len(b.starts):
        a, b = b, a
    return mostly_beside(a, b) or (len(a.starts) == len(b.starts) and mostly_beside(b, a))


def mostly_beside(fewer: Windowed, more: Windowed) -> bool:
    """Whether most of fewer's windows share half the shorter length with one of more's, or
    stand at one offset from one (see `coincide`)."""
    if 2 * shared_windows(fewer, more) > len(fewer.starts):
        return True
    slack = min(fewer.length, more.length) / 4
    offsets = more.starts[None, :] - fewer.starts[:, None]
    rows, columns = np.nonzero(np.abs(offsets) <= fewer.length + more.length)
    order = np.argsort(offsets[rows, columns], kind="stable")
    rows, near = rows[order], offsets[rows[order], columns[order]]
    # For each offset found, the windows of fewer with one within slack of it.
    firsts = np.searchsorted(near, near - slack, side="left")
    lasts = np.searchsorted(near, near + slack, side="right")
    return any(2 * len(np.unique(rows[first:last])) > len(fewer.starts) for first, last in zip(firsts.tolist(), lasts.tolist()))


def shared_windows(a: Windowed, b: Windowed) -> int:
    """How many of a's windows share half the shorter length with one of b's."""
    shorter = min(a.length, b.length)
    begins = np.maximum(a.starts[:, None], b.starts[None, :])
    ends = np.minimum(a.starts[:, None] + a.length, b.starts[None, :] + b.length)
    return int(np.any(2 * (ends - begins) >= shorter, axis=1).sum())
