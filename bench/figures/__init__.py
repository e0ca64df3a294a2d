"""The benchmark's figures, one module each, in the order the report shows
them. A figure module has a NAME (its word on bench/run's command line), a
docstring whose first paragraph says what it measures, and two functions:

    measure(bench) -> found    runs what it needs through common.Bench
    report(bench, found)       prints its rows (common.row, ratio_row, note)

To add one, write the module and put it in FIGURES (bench/README.md)."""

from common import Bench, Broken, header, log
from figures import (closing_screen, cpu_share, door_floor, flood_limit, heap,
                     network, saves, seen_growth, sysop, time_to_question, triggers)

FIGURES = [time_to_question, door_floor, closing_screen, cpu_share, heap,
           saves, flood_limit, sysop, network, seen_growth, triggers]


def named(names):
    """The figure modules for `names` in the report's order; all for none."""
    known = {figure.NAME: figure for figure in FIGURES}
    unknown = [name for name in names if name not in known]
    if unknown:
        raise Broken(f"no figure named {', '.join(unknown)}; there are "
                     f"{', '.join(known)}")
    return [figure for figure in FIGURES if not names or figure.NAME in names]


def measure_all(figures, bench):
    """Each figure's findings, measured in turn: [(figure, found)]."""
    found = []
    for figure in figures:
        log(f"measuring {figure.NAME} ...")
        found.append((figure, figure.measure(bench)))
    return found


def run(names=(), short=False, runs=None):
    """Measures the figures named (all for none) and prints their report;
    what another module calls to run a figure or a few."""
    bench = Bench(short=short, runs=runs)
    try:
        found = measure_all(named(list(names)), bench)
        header()
        for figure, what in found:
            figure.report(bench, what)
    finally:
        bench.close()
