"""Views of a series without its slow drift, in which the search within a series finds more
pairs of windows to grow into motifs.

A shape that recurs on a drifting baseline (a random walk, a sensor's wander, an ECG's breathing)
is bent differently at each copy: its copies lie farther apart than the closest chance pairs of a
long series, so the closest pairs never reach them, though the copies stand out from chance
together. Without the drift the copies are close again. Each view is searched for its closest
pairs as the series is (`zorp_miner.within.motifs`), and each pair is then a pair of windows of
the series like any other: its motif's shape, windows, radius and evidence are measured on the
series itself. A view only proposes. The method: docs/within.md ("What recurs on a drifting
baseline").
"""

from __future__ import annotations

from collections.abc import Iterator
from dataclasses import dataclass

import numpy as np

from zorp_miner._types import FloatArray
from zorp_miner.compute.sliding import window_sums

VIEW_PAIRS = 2  # pairs proposed by each view
SHORTEST_VIEW = 4  # points per window of a view, at least


@dataclass(frozen=True)
class View:
    """A series seen without its drift: the series' window of m points at start s + offset is
    the view's window of ``m`` points at s."""

    name: str
    values: FloatArray
    offset: int
    m: int


def drift_views(values: FloatArray, m: int) -> Iterator[View]:
    """The views of a series searched for windows of m points: its differences (windows of m - 1
    of them: a walk's steps, its drift gone), and the series less its moving mean over ceil(m /
    2) points (what changes within half a window: a slower shape keeps its form). NaN where a
    missing point reaches; views with windows shorter than SHORTEST_VIEW are left out. One at a
    time, each made when asked for: a long recording holds one view."""
    if m - 1 >= SHORTEST_VIEW:
        yield View("differences", np.diff(centred(values)), 0, m - 1)
    if len(values) >= -(-m // 2):
        yield less_moving_mean(values, m)


def centred(values: FloatArray) -> FloatArray:
    """The series less the mean of its finite points: a large level costs no precision in the
    views."""
    finite = np.isfinite(values)
    return values - (float(values[finite].mean()) if finite.any() else 0.0)


def less_moving_mean(values: FloatArray, m: int) -> View:
    """The series less its moving mean over ceil(m / 2) points, each point less the mean of the
    span around it (NaN where the span holds a missing point)."""
    span = -(-m // 2)
    level = centred(values)
    finite = np.isfinite(level)
    moving = window_sums(np.where(finite, level, 0.0), span) / span
    moving[window_sums((~finite).astype(np.float64), span) > 0.0] = np.nan
    half = span // 2
    return View("less its moving mean", level[half : half + len(moving)] - moving, half, m)
