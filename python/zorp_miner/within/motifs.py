"""Motifs within one long series: groups of windows of the same series that share a shape.

Each motif is a pair of windows (more than the exclusion zone apart): the closest pairs of the
series (`zorp_miner.within.pairs`), then the closest of its views without the drift
(`zorp_miner.within.views`); and every other window of the series closer to the pair's shape
than the shape comes in shuffled copies of the series. Its evidence weighs how many such
windows there are beyond the pair. The method, step by step, and what it guarantees:
docs/within.md.
"""

from __future__ import annotations

import dataclasses
import math
import statistics
import sys
from dataclasses import dataclass

import numpy as np
import numpy.typing as npt

from zorp_miner import progress as _progress
from zorp_miner.compute.evidence import LIKELY
from zorp_miner.compute.shapes import close_shifts, shifted_distance
from zorp_miner._types import FloatArray
from zorp_miner.search.matches import CHANCE_FACTOR, CHANCE_SHAPES, scrambled
from zorp_miner.within.chance import NULL_DRAWS, Chance
from zorp_miner.within.overlap import coincide
from zorp_miner.within.pairs import (
    Pair,
    Windows,
    candidates_of,
    closest_pair,
    default_exclusion,
    nearest_profile,
    pair_distance,
    pair_shape,
)
from zorp_miner.within.views import VIEW_PAIRS, View, drift_views

IntArray = npt.NDArray[np.int64]
BoolArray = npt.NDArray[np.bool_]

__all__ = ["MOST_MOTIFS", "WithinMotif", "default_exclusion", "rank", "series_motifs"]

MOST_MOTIFS = 10  # motifs per series when no top is given
ABSORBED_SHARE = 3  # pairs followed per motif wanted, at most, when later ones join earlier ones
SEED = 20261208


@dataclass(frozen=True)
class WithinMotif:
    """A motif of one series: its occurrences (pair first), their distances to its shape, the
    shape (z-normalised) and its evidence."""

    series: int
    length: int
    pair: Pair
    starts: IntArray
    distances: FloatArray
    representative: FloatArray
    evidence: float
    radius: float = math.inf  # chance's radius around its shape (see `_grown`), or above it:
    radius_exact: bool = True  # ... when not exact, no window beyond the pair is within it
    reach: float = math.inf  # the radius of its occurrences beyond the pair's

    @property
    def likely(self) -> bool:
        """Whether the evidence reaches the robust mode's mark."""
        return bool(self.evidence >= LIKELY)


def series_motifs(
    values: FloatArray, series: int, m: int, zone: int, most: int, *, whole_profile: bool = True, views: bool = True
) -> list[WithinMotif]:
    """Up to ``most`` motifs of windows of m points of one series, closest pair first; with
    ``whole_profile``, the profile's closest windows proposed too where it is cheap
    (`nearest_profile`): the first pair is then the exact closest pair; with ``views``, pairs
    of the series' views without its drift too (`drift_motifs`)."""
    rng = np.random.default_rng([SEED, m, zone])
    _progress.step(f"series {series}: {NULL_DRAWS} shuffles at length {m}")
    chance = Chance(values, m)
    _progress.step(f"series {series}: motifs at length {m}")
    windows = Windows(values, m, zone)
    if windows.count == 0:
        return []
    blocked = np.zeros(windows.count, bool)
    profile = nearest_profile(windows) if whole_profile else None
    candidates = candidates_of(windows, blocked, rng, profile)
    found: list[WithinMotif] = []
    # A motif that is an earlier one's shape again, at another phase, joins it: at most
    # ABSORBED_SHARE times as many pairs followed as motifs wanted.
    for _ in range(ABSORBED_SHARE * most):
        if len(found) == most:
            break
        pair = closest_pair(windows, blocked, candidates, values)
        if pair is None:
            candidates = candidates_of(windows, blocked, rng, profile)
            pair = closest_pair(windows, blocked, candidates, values)
            if pair is None:
                break
        motif = _grown(windows, pair, blocked, chance, series)
        for start in motif.starts.tolist():
            blocked[max(0, start - zone) : start + zone + 1] = True
        for k, earlier in enumerate(found):
            shift = same_shape_shift(earlier, motif)
            if shift is not None:
                found[k] = absorbed(earlier, motif, shift, windows, chance)
                break
        else:
            found.append(motif)
    for motif in drift_motifs(values, windows, blocked, chance, series, rng) if views else []:
        for k, earlier in enumerate(found):
            shift = same_shape_shift(earlier, motif)
            if shift is not None:
                found[k] = absorbed(earlier, motif, shift, windows, chance)
                break
            if coincide(earlier, motif):
                # The same copies at another phase: the more evident stays, and the closest
                # pair's motif always.
                if k > 0 and rank(motif) < rank(earlier):
                    found[k] = motif
                break
        else:
            found.append(motif)
    # The views' motifs join the closest pairs': the first (the closest pair) is kept, and of
    # the others the most evident, in the order found.
    rest = sorted(sorted(range(1, len(found)), key=lambda k: rank(found[k]))[: most - 1])
    return found[:1] + [found[k] for k in rest]


def drift_motifs(
    values: FloatArray, windows: Windows, blocked: BoolArray, chance: Chance, series: int, rng: np.random.Generator
) -> list[WithinMotif]:
    """Motifs proposed by the series' views without its drift (`zorp_miner.within.views`): each
    view's pairs (`view_pairs`), grown into motifs of the series (`_grown`) once the view is let
    go, so that a long recording holds one view at a time and never a view and the shuffles; a
    pair whose windows an earlier motif took is passed over. Their windows are blocked in
    ``blocked`` as they are found."""
    found: list[WithinMotif] = []
    zone = windows.zone
    for view in drift_views(values, windows.m):
        pairs = view_pairs(view, windows, blocked, rng)
        del view  # the shuffles are made with no view held
        if not pairs:
            continue
        # The motif's shape is the mean of the pair's windows of the series, as any motif's: the
        # windows that give its evidence had no part in choosing it. The view's radii at once.
        radii = chance.radii(np.array([pair_shape(windows, a, b) for a, b in pairs]))
        for (a, b), radius in zip(pairs, radii.tolist()):
            if blocked[a] or blocked[b]:
                continue
            pair = Pair(a, b, pair_distance(values, a, b, windows.m))
            motif = _grown(windows, pair, blocked, chance, series, radius)
            for start in motif.starts.tolist():
                blocked[max(0, start - zone) : start + zone + 1] = True
            found.append(motif)
    return found


def view_pairs(view: View, windows: Windows, blocked: BoolArray, rng: np.random.Generator) -> list[tuple[int, int]]:
    """In one view, the VIEW_PAIRS closest pairs of windows whose windows of the series are
    open, as starts in the series; after each, the windows of the view a search by example for
    its shape would take as copies (`copies_in`) are closed, so that the next is another
    shape's."""
    zone = windows.zone
    seen = Windows(view.values, view.m, zone)
    if seen.count == 0:
        return []
    # A view's window is open where the series' window it stands for is.
    places = np.arange(seen.count) + view.offset
    inside = places < windows.count
    closed = np.ones(seen.count, bool)
    closed[inside] = blocked[places[inside]] | ~windows.usable[places[inside]]
    candidates = candidates_of(seen, closed, rng, fewest=True)
    pairs: list[tuple[int, int]] = []
    for k in range(VIEW_PAIRS):
        pair = closest_pair(seen, closed, candidates, view.values)
        if pair is None:
            break
        pairs.append((pair.a + view.offset, pair.b + view.offset))
        if k + 1 < VIEW_PAIRS:
            closed |= copies_in(seen, pair)
    return pairs


def copies_in(windows: Windows, pair: Pair) -> BoolArray:
    """The windows within the exclusion zone of any window that a search by example for the
    pair's shape would take as a copy: one within CHANCE_FACTOR times the distance that shapes
    like it but not it come (`zorp_miner.search.matches`), or within the pair's distance when
    that is farther."""
    shape = pair_shape(windows, pair.a, pair.b)
    distances = windows.bank.series_distances(0, np.concatenate([shape[None, :], scrambled(shape, CHANCE_SHAPES)]))
    reach = max(CHANCE_FACTOR * float(np.min(distances[1:], initial=np.inf)), pair.distance)
    # Each copy's zone, by the running count of zones opened less those closed.
    edges = np.zeros(windows.count + 1, np.int64)
    near = np.flatnonzero(distances[0] <= reach)
    np.add.at(edges, np.maximum(near - windows.zone, 0), 1)
    np.add.at(edges, np.minimum(near + windows.zone + 1, windows.count), -1)
    taken = np.cumsum(edges[:-1]) > 0
    taken[[pair.a, pair.b]] = True
    return taken


def _grown(
    windows: Windows,
    pair: Pair,
    blocked: BoolArray,
    chance: Chance,
    series: int,
    radius: float | None = None,
) -> WithinMotif:
    """The motif of a pair (with chance's radius around its shape when known: `Chance.radii`):
    its shape; every open window within chance's radius of it (the
    shape's closest window in any shuffle), from which its evidence comes (how many there
    are); and besides them every open window within the radius that finds a shape's copies in
    a search by example (CHANCE_FACTOR times the closest that shapes like it but not it come:
    see zorp_miner.search.matches). The shuffles keep what fits in a quarter of the window, so
    in a series made of one short shape over and over (a heartbeat) chance comes as close as
    the copies do: every copy is still an occurrence of the motif, which so holds every beat
    once, not a tenth of them at each of ten phases."""
    shape = pair_shape(windows, pair.a, pair.b)
    profile = windows.bank.series_distances(0, shape[None, :])[0]
    like = windows.bank.series_distances(0, scrambled(shape, CHANCE_SHAPES))
    search_reach = CHANCE_FACTOR * float(np.min(like, initial=np.inf))

    def taken_within(reach: float) -> list[int]:
        """The pair, then every open window within reach, closest first (the earlier of
        equals), none within the exclusion zone of one taken before it."""
        taken = [pair.a, pair.b]
        free = ~blocked.copy()
        for start in taken:
            free[max(0, start - windows.zone) : start + windows.zone + 1] = False
        # Sorting only the windows within reach spares a sort of every window of a long
        # series for each motif.
        near = np.flatnonzero(profile <= reach)
        for start in near[np.argsort(profile[near], kind="stable")].tolist():
            if free[start]:
                taken.append(start)
                free[max(0, start - windows.zone) : start + windows.zone + 1] = False
        return taken

    searched: list[list[int]] = []  # the windows within the search's reach, once taken

    def settled(bound: float) -> bool:
        # Chance's radius is at most bound: within the search's reach, which is then the
        # motif's whatever the shuffles left hold, and with no window beyond the pair within
        # it, the evidence is that of none.
        if not bound <= search_reach:
            return False
        if not searched:
            searched.append(taken_within(search_reach))
        return not any(profile[start] <= bound for start in searched[0][2:])

    radius, exact = chance.bound(shape, settled) if radius is None else (radius, True)
    reach = max(radius, search_reach)
    taken = searched[0] if searched and reach == search_reach else taken_within(reach)
    beyond = sum(bool(profile[start] <= radius) for start in taken[2:])
    starts = np.array(taken, dtype=np.int64)
    return WithinMotif(
        series=series,
        length=windows.m,
        pair=pair,
        starts=starts,
        distances=profile[starts],
        representative=shape,
        evidence=group_evidence(beyond),
        radius=radius,
        radius_exact=exact,
        reach=reach,
    )


def same_shape_shift(earlier: WithinMotif, later: WithinMotif) -> int | None:
    """The shift (points, at most a quarter of the length) at which a later motif's shape is
    the earlier one's again: within the earlier one's reach of it, where a search by example
    for it would take the later shape as a copy (`shifted_distance` at that shift); None when
    there is no such shift."""
    m = earlier.length
    best: tuple[float, int] | None = None
    for shift in close_shifts(earlier.representative, later.representative, m // 4, earlier.reach):
        distance = shifted_distance(earlier.representative, later.representative, 0, shift)
        if distance <= earlier.reach and (best is None or distance < best[0]):
            best = (distance, shift)
    return None if best is None else best[1]


def absorbed(
    earlier: WithinMotif, later: WithinMotif, shift: int, windows: Windows, chance: Chance
) -> WithinMotif:
    """One motif of two that are one shape (`same_shape_shift`): the earlier (the closer
    pair's), with the later one's windows moved by -shift points onto its phase (each that fits
    in the series and keeps the exclusion zone from those there), and its evidence counted
    again as any motif's is: its windows beyond the pair within chance's radius of its shape."""
    taken = earlier.starts.tolist()
    free = np.ones(windows.count, bool)
    for start in taken:
        free[max(0, start - windows.zone) : start + windows.zone + 1] = False
    for start in (later.starts - shift).tolist():
        if 0 <= start < windows.count and free[start] and windows.usable[start]:
            taken.append(start)
            free[max(0, start - windows.zone) : start + windows.zone + 1] = False
    profile = windows.bank.series_distances(0, earlier.representative[None, :])[0]
    rest = sorted(taken[2:], key=lambda start: (profile[start], start))
    starts = np.array(taken[:2] + rest, dtype=np.int64)
    if not earlier.radius_exact and bool(np.any(profile[starts[2:]] <= earlier.radius)):
        # Only a bound of chance's radius was needed so far: a window within it needs the radius.
        earlier = dataclasses.replace(earlier, radius=chance.radius(earlier.representative), radius_exact=True)
    beyond = int(np.sum(profile[starts[2:]] <= earlier.radius))
    return dataclasses.replace(earlier, starts=starts, distances=profile[starts], evidence=group_evidence(beyond))


def group_evidence(beyond: int) -> float:
    """The evidence of a motif with ``beyond`` windows besides its pair within chance's radius:
    the one-sided normal quantile of the mid-p value q^beyond (1 + q) / 2, q = 1 / (NULL_DRAWS
    + 1) (see the module's docstring)."""
    q = 1.0 / (NULL_DRAWS + 1)
    # Some 190 windows and more make the chance underflow: the evidence stops at about 37.5.
    chance = max(0.5 * q**beyond * (1.0 + q), sys.float_info.min)
    return -statistics.NormalDist().inv_cdf(chance)


def rank(motif: WithinMotif) -> tuple[bool, float, int, float, int]:
    """The order of motifs within series: likely first, then by evidence (not measured last),
    the longer first (found without a length, a shape's part as evident as the shape goes after
    it and joins it), then by pair distance."""
    evidence = motif.evidence if math.isfinite(motif.evidence) or motif.evidence > 0 else -math.inf
    return (not motif.likely, -evidence, -motif.length, motif.pair.distance, motif.series)
