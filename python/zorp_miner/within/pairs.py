"""The closest pairs of windows of one long series, found without comparing every window with
every other: proposals by reduced windows cut at random into cells, exact distances along the
diagonals near them, the closest verified against every window, and where it is cheap every
window's nearest neighbour walked along all diagonals. The motifs grown from the pairs:
`zorp_miner.within.motifs`; the method, step by step, and what it guarantees: docs/within.md.
"""

from __future__ import annotations

import math
from dataclasses import dataclass

import numpy as np
import numpy.typing as npt

from zorp_miner import _native
from zorp_miner.compute import threads as _threads
from zorp_miner.compute.sliding import SeriesBank, window_sums, znormalised
from zorp_miner._types import FloatArray

IntArray = npt.NDArray[np.int64]
BoolArray = npt.NDArray[np.bool_]

EXCLUSION_SHARE = 0.5  # the default exclusion zone: ceil(this x m) points
SEGMENTS = 8  # segment means per window in the proposal step
TABLES = 8  # random cuttings of the reduced windows into cells, at least
CUT_WINDOWS = 200_000  # and more for shorter series: windows x cuttings, up to MOST_TABLES
MOST_TABLES = 64
NEIGHBOURS = 4  # windows compared with each window in each cutting (the next ones in its cell)
CELL_WINDOWS = 8  # the cells' size aimed at (mean windows per cell seen from a window)
MOST_DIRECTIONS = 8  # random directions per cutting, at most
CELL_REACH = 31  # cells from the centre along a direction, at most (the rest share the last)
KEPT = 4096  # the closest proposals kept from each cutting
PROPOSALS = 256  # distinct proposals followed along their diagonal
NEAR_DIAGONALS = 3  # and along the diagonals this close to theirs (offsets b - a, points)
VERIFIED = 4  # closest pairs whose windows are matched against the whole series, per motif
# Series whose whole profile of nearest neighbours takes at most this many window pairs (about
# 1.4 x 10^5 windows, under 2 s on two cores) have it walked: its closest windows are proposed
# too, so that the closest pair is the exact one.
PROFILE_CELLS = 1e10
PROFILE_SEEDS = 8  # windows of the highest profile proposed, one per exclusion zone


def default_exclusion(m: int) -> int:
    """The exclusion zone for windows of m points: ceil(m / 2) points."""
    return math.ceil(EXCLUSION_SHARE * m)


def pair_distance(values: FloatArray, a: int, b: int, m: int) -> float:
    """The distance sqrt(2 (1 - r)) of the windows of m points at a and b, computed directly;
    +inf when either holds a NaN or is flat."""
    first, second = values[a : a + m], values[b : b + m]
    if not (np.isfinite(first).all() and np.isfinite(second).all()):
        return math.inf
    za, zb = znormalised(first), znormalised(second)
    if not (za.any() and zb.any()):
        return math.inf
    r = float(np.clip(np.mean(za * zb), -1.0, 1.0))
    return math.sqrt(2.0 * (1.0 - r))


def pair_shape(windows: Windows, a: int, b: int) -> FloatArray:
    """The shape of the pair of windows at a and b: the mean of their z-normalised values,
    z-normalised."""
    return znormalised(windows.shapes(np.array([a, b])).mean(axis=0))


@dataclass(frozen=True)
class Pair:
    """Two windows (starts a < b, points) of one series and their distance."""

    a: int
    b: int
    distance: float


class Windows:
    """The windows of m points of one series, prepared for exact distances."""

    def __init__(self, values: FloatArray, m: int, zone: int) -> None:
        self.m = m
        self.zone = zone
        self.bank = SeriesBank([values], m)
        self.scaled = self.bank.values[0]
        self.usable = self.bank.usable[0]
        self.count = len(self.usable)
        self.mean = window_sums(self.scaled, m) / m if self.count else np.zeros(0)
        self.std = self.bank.deviations[0]

    def shapes(self, starts: IntArray) -> FloatArray:
        """The z-normalised windows at starts, (len(starts), m)."""
        rows = self.scaled[starts[:, None] + np.arange(self.m)]
        return np.asarray((rows - self.mean[starts, None]) / self.std[starts, None])

    def reduced(self) -> npt.NDArray[np.float32]:
        """Each window's weighted segment means, (windows, SEGMENTS or m when shorter), in single
        precision (each rounded from double): their Euclidean distance is at most the windows'
        distance, up to that rounding."""
        m = self.m
        pieces = min(SEGMENTS, m)
        bounds = np.rint(np.arange(pieces + 1) * m / pieces).astype(np.int64)
        sums = np.concatenate([[0.0], np.cumsum(self.scaled)])
        starts = np.arange(self.count)
        out = np.empty((self.count, pieces), np.float32)
        for k in range(pieces):
            points = int(bounds[k + 1] - bounds[k])
            segment = (sums[starts + bounds[k + 1]] - sums[starts + bounds[k]]) / points
            out[:, k] = (segment - self.mean) / self.std * math.sqrt(points / m)
        out[~self.usable] = 0.0
        return out

    def profiles(self, starts: IntArray, blocked: BoolArray) -> FloatArray:
        """Distance of each window at starts to every window, (len(starts), windows); +inf
        within the exclusion zone of the window itself and on blocked windows."""
        rows = self.bank.series_distances(0, self.shapes(starts))
        # Row by row: a mask of every row's zone at once would take two tables of integers as
        # large as the rows (1.3 GB for 8 rows of 10^7 windows).
        for row, start in zip(rows, starts.tolist()):
            row[max(0, start - self.zone) : start + self.zone + 1] = np.inf
        rows[:, blocked] = np.inf
        return rows


def proposals(windows: Windows, blocked: BoolArray, rng: np.random.Generator, *, fewest: bool = False) -> IntArray:
    """Pairs (a, b), a < b, of windows that fall together in the random cuttings, closest first
    by their reduced distance, one per neighbourhood: (P, 2); with ``fewest``, from TABLES
    cuttings only, where a few pairs are followed (in a view without the drift)."""
    open_ = windows.usable & ~blocked
    places = np.flatnonzero(open_)
    if len(places) < 2:
        return np.zeros((0, 2), np.int64)
    # Single precision halves the memory the cuttings stream through; the proposals are only
    # ranked by these values, every distance reported is computed again exactly.
    reduced = windows.reduced()
    if len(places) < len(reduced):
        reduced = reduced[places]
    covariance = np.cov(reduced, rowvar=False).reshape(reduced.shape[1], reduced.shape[1])
    found_a: list[IntArray] = []
    found_b: list[IntArray] = []
    found_d: list[FloatArray] = []
    dims = _dimensions(reduced, covariance, rng)
    tables = TABLES if fewest else min(MOST_TABLES, max(TABLES, CUT_WINDOWS // len(places)))
    for _ in range(tables):
        directions = rng.normal(size=(reduced.shape[1], dims))
        keys = _cell_keys(reduced, covariance, directions, rng.random(dims))
        shuffle = rng.permutation(len(keys))
        # Equal keys come out in the shuffled order, or some order of it: random either way.
        order = shuffle[np.argsort(keys[shuffle])]
        # In cell order (random within a cell), so that each step below compares two
        # contiguous stretches.
        sorted_keys, at, points = keys[order], places[order], reduced[order]
        for step in range(1, min(NEIGHBOURS, len(order) - 1) + 1):
            apart = np.abs(at[:-step] - at[step:]) > max(windows.zone, near_reach(windows.m))
            same = (sorted_keys[:-step] == sorted_keys[step:]) & apart
            gaps = points[:-step] - points[step:]
            i = np.flatnonzero(same)
            squares = np.einsum("ij,ij->i", gaps, gaps)[i]
            if len(squares) > KEPT:
                best = np.argpartition(squares, KEPT)[:KEPT]
                i, squares = i[best], squares[best]
            found_a.append(np.minimum(at[i], at[i + step]))
            found_b.append(np.maximum(at[i], at[i + step]))
            found_d.append(squares.astype(np.float64))
    a, b, d = np.concatenate(found_a), np.concatenate(found_b), np.concatenate(found_d)
    order = np.argsort(d, kind="stable")
    return _distinct(a[order], b[order], windows.zone, PROPOSALS)


def _projected(reduced: npt.NDArray[np.float32], directions: FloatArray) -> npt.NDArray[np.float32]:
    """reduced times directions, without a matrix library: a product this narrow is faster
    in one pass of einsum than through the library's threads, which only contend here."""
    return np.asarray(np.einsum("ik,kd->id", reduced, directions.astype(np.float32)), np.float32)


def _cell_keys(
    reduced: npt.NDArray[np.float32], covariance: FloatArray, directions: FloatArray, offsets: FloatArray
) -> FloatArray:
    """The cell of each window in one cutting, as one number: its cell along each direction
    (cells half the projection's spread wide, shifted by the offsets, at most CELL_REACH cells
    from the centre) as the digits of a number in base 2 CELL_REACH + 1, exact in a double for
    up to MOST_DIRECTIONS directions."""
    spread = np.sqrt(np.maximum(np.einsum("kd,kl,ld->d", directions, covariance, directions), 0.0))
    width = (0.5 * spread + 1e-30).astype(np.float32)
    cells = np.floor(_projected(reduced, directions) / width + offsets.astype(np.float32))
    np.clip(cells, -CELL_REACH, CELL_REACH, out=cells)
    powers = float(2 * CELL_REACH + 1) ** np.arange(directions.shape[1])
    return np.asarray(np.einsum("ij,j->i", cells.astype(np.float64), powers))


def _dimensions(reduced: npt.NDArray[np.float32], covariance: FloatArray, rng: np.random.Generator) -> int:
    """Random directions per cutting: the fewest whose cells hold about CELL_WINDOWS windows
    (estimated on a sample of the windows), at most MOST_DIRECTIONS."""
    sample = reduced[rng.choice(len(reduced), min(len(reduced), 8192), replace=False)]
    directions = rng.normal(size=(reduced.shape[1], MOST_DIRECTIONS))
    for dims in range(1, MOST_DIRECTIONS + 1):
        keys = _cell_keys(sample, covariance, directions[:, :dims], np.zeros(dims))
        _, counts = np.unique(keys, return_counts=True)
        mates = float(np.sum(counts.astype(np.float64) ** 2)) / len(sample) ** 2 * len(reduced)
        if mates <= CELL_WINDOWS:
            return dims
    return MOST_DIRECTIONS


def _distinct(a: IntArray, b: IntArray, zone: int, most: int) -> IntArray:
    """The first pairs (in order) of each neighbourhood: pairs whose first windows, and whose
    offsets b - a, round to the same multiple of the exclusion zone stand for one; at most
    ``most``: (P, 2)."""
    step = zone + 1
    keys = np.rint(a / step).astype(np.int64) * np.int64(1 << 32) + np.rint((b - a) / step).astype(
        np.int64
    )
    _, first = np.unique(keys, return_index=True)
    chosen = np.sort(first)[:most]
    return np.stack([a[chosen], b[chosen]], axis=1)


def along_diagonals(windows: Windows, proposed: IntArray, blocked: BoolArray) -> tuple[IntArray, FloatArray]:
    """For each pair (a, b) and each of the pairs (a, b + j), |j| up to NEAR_DIAGONALS, the
    closest pair (a + k, b + j + k), |k| within the exclusion zone, both windows usable and open
    and still beyond the zone: (P', 2) starts and (P',) distances (+inf when none is)."""
    m, zone, n = windows.m, windows.zone, len(windows.scaled)
    pairs = np.concatenate([proposed + np.array([0, j]) for j in range(-NEAR_DIAGONALS, NEAR_DIAGONALS + 1)])
    pairs = pairs[pairs[:, 1] - pairs[:, 0] > zone]
    if len(pairs) == 0:
        return pairs.reshape(0, 2), np.zeros(0)
    reach = np.arange(2 * zone + m)
    at_a = pairs[:, :1] - zone + reach
    at_b = pairs[:, 1:] - zone + reach
    inside = (at_a >= 0) & (at_b >= 0) & (at_a < n) & (at_b < n)
    products = np.where(
        inside, windows.scaled[np.clip(at_a, 0, n - 1)] * windows.scaled[np.clip(at_b, 0, n - 1)], 0.0
    )
    sums = np.concatenate([np.zeros((len(pairs), 1)), np.cumsum(products, axis=1)], axis=1)
    dots = sums[:, m : m + 2 * zone + 1] - sums[:, : 2 * zone + 1]
    shift = np.arange(-zone, zone + 1)
    starts_a, starts_b = pairs[:, :1] + shift, pairs[:, 1:] + shift
    valid = (starts_a >= 0) & (starts_b < windows.count)
    sa, sb = np.clip(starts_a, 0, windows.count - 1), np.clip(starts_b, 0, windows.count - 1)
    open_ = windows.usable & ~blocked
    valid &= open_[sa] & open_[sb]
    r = (dots / m - windows.mean[sa] * windows.mean[sb]) / (windows.std[sa] * windows.std[sb])
    distance = np.where(valid, np.sqrt(2.0 * (1.0 - np.clip(r, -1.0, 1.0))), np.inf)
    best = distance.argmin(axis=1)
    rows = np.arange(len(pairs))
    chosen = np.stack([sa[rows, best], sb[rows, best]], axis=1)
    return chosen, distance[rows, best]


def near_reach(m: int) -> int:
    """Pairs of windows of m points at most this many points apart (ceil(m / 2)) are all
    measured by near_pairs, never proposed: a window's shifts by a few points are the closest
    of its reduced neighbours, and would crowd out every other proposal."""
    return default_exclusion(m)


def near_pairs(windows: Windows, blocked: BoolArray) -> tuple[IntArray, FloatArray]:
    """For each offset j beyond the exclusion zone up to near_reach, the closest pair (a, a + j)
    of open windows, by exact sliding sums: (J, 2) starts and (J,) distances."""
    m, count = windows.m, windows.count
    open_ = windows.usable & ~blocked
    found_pairs: list[list[int]] = []
    found: list[float] = []
    for j in range(windows.zone + 1, min(near_reach(m), count - 1) + 1):
        dots = window_sums(windows.scaled[:-j] * windows.scaled[j:], m)[: count - j]
        r = (dots / m - windows.mean[:-j] * windows.mean[j:]) / (windows.std[:-j] * windows.std[j:])
        distance = np.where(open_[:-j] & open_[j:], np.sqrt(2.0 * (1.0 - np.clip(r, -1.0, 1.0))), np.inf)
        a = int(np.argmin(distance))
        found_pairs.append([a, a + j])
        found.append(float(distance[a]))
    return np.array(found_pairs, dtype=np.int64).reshape(-1, 2), np.array(found)


def nearest_profile(windows: Windows) -> FloatArray | None:
    """Each window's highest correlation with a window beyond the exclusion zone (NaN where
    none is usable), walked along the diagonals of the whole series in the native module;
    None when that takes more than PROFILE_CELLS pairs of windows."""
    beyond = max(0, windows.count - windows.zone - 1)
    cells = beyond * (beyond + 1) / 2
    if cells > PROFILE_CELLS or beyond == 0:
        return None
    return _native.nearest_profile(
        windows.bank.values[0],
        windows.bank.weights[0],
        windows.m,
        windows.zone,
        threads=_threads.for_work(4.0 * cells),
    )


def profile_seeds(windows: Windows, blocked: BoolArray, profile: FloatArray) -> tuple[IntArray, FloatArray]:
    """The open windows of the highest profile, one per exclusion zone, at most PROFILE_SEEDS,
    each as a pair of itself (its nearest window is found when it is verified) with the
    distance of its nearest window: (S, 2) and (S,). Open or not, that window is at least as
    far as the profile says."""
    r = np.where(windows.usable & ~blocked & np.isfinite(profile), profile, -np.inf)
    top = np.argsort(-r, kind="stable")[: PROFILE_SEEDS * (2 * windows.zone + 2)]
    chosen: list[int] = []
    for start in top.tolist():
        if not np.isfinite(r[start]) or len(chosen) == PROFILE_SEEDS:
            break
        if all(abs(start - other) > windows.zone for other in chosen):
            chosen.append(start)
    seeds = np.array(chosen, dtype=np.int64)
    distances = np.sqrt(2.0 * (1.0 - np.clip(r[seeds], -1.0, 1.0)))
    return np.stack([seeds, seeds], axis=1).reshape(-1, 2), distances


def candidates_of(
    windows: Windows,
    blocked: BoolArray,
    rng: np.random.Generator,
    profile: FloatArray | None = None,
    *,
    fewest: bool = False,
) -> tuple[IntArray, FloatArray]:
    """Candidate pairs with their exact distances: the proposals (from the ``fewest``
    cuttings: see `proposals`) followed along their diagonals, the closest pair at each offset up to
    near_reach, and with a profile its closest windows (`profile_seeds`)."""
    far, far_distances = along_diagonals(windows, proposals(windows, blocked, rng, fewest=fewest), blocked)
    near, near_distances = near_pairs(windows, blocked)
    pairs, distances = [far, near], [far_distances, near_distances]
    if profile is not None:
        seeds, seed_distances = profile_seeds(windows, blocked, profile)
        pairs.append(seeds)
        distances.append(seed_distances)
    return np.concatenate(pairs), np.concatenate(distances)


def closest_pair(
    windows: Windows, blocked: BoolArray, candidates: tuple[IntArray, FloatArray], values: FloatArray
) -> Pair | None:
    """The closest pair among the candidates' windows, verified against the whole series: for
    the VERIFIED closest candidates still open, both windows' nearest open window beyond the
    exclusion zone, followed along its diagonal and verified again until it improves no more;
    None when no candidate is open."""
    pairs, distances = candidates
    open_ = windows.usable & ~blocked
    if len(pairs) == 0:
        return None
    alive = np.isfinite(distances) & open_[pairs[:, 0]] & open_[pairs[:, 1]]
    if not alive.any():
        return None
    order = np.flatnonzero(alive)[np.argsort(distances[alive], kind="stable")][:VERIFIED]
    starts = np.unique(pairs[order].reshape(-1))
    best: tuple[float, int, int] | None = None
    for _ in range(VERIFIED):
        rows = windows.profiles(starts, blocked)
        nearest = rows.argmin(axis=1)
        closest = rows[np.arange(len(starts)), nearest]
        at = int(np.argmin(closest))
        if not math.isfinite(float(closest[at])):
            break
        a, b = sorted((int(starts[at]), int(nearest[at])))
        if best is not None and (a, b) == best[1:]:
            break
        best = (float(closest[at]), a, b)
        moved, near = along_diagonals(windows, np.array([[a, b]], dtype=np.int64), blocked)
        starts = np.unique(moved[np.argmin(near)])
        if set(starts.tolist()) <= {a, b}:
            break
    if best is None:
        return None
    return Pair(best[1], best[2], pair_distance(values, best[1], best[2], windows.m))
