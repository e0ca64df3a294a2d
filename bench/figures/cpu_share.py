"""3. CPU share: user+sys of the wall's whole run over its wall-clock time,
from the closing screen's runs (measured once for both figures)."""

from common import median_and_spread, note, row, setting_name
from figures.closing_screen import whole_runs

NAME = "cpu"


def measure(bench):
    return whole_runs(bench)


def report(bench, closing):
    for setting in bench.settings:
        shares = [share * 100 for share in closing[setting]["cpu"]]
        middle, least, most = median_and_spread(shares)
        row(f"3. CPU share of a whole run, {setting_name(setting)}",
            f"{middle:.3f} %", "< 1 %", middle < 1.0, len(shares),
            f"{least:.3f} .. {most:.3f} %")
    note("user+sys of the wall (wait4) over its wall-clock time, start to "
         "exit")
