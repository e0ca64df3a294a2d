"""6. The flood limit: the time to the question with --limit and a 10 MB log
over the same run without --limit, both with a drop file (the log is read
from its end, so the goal is <= 1.05)."""

from common import environment, make_board, note, ratio_row, time_to_question
from sysop_fixture import LOG_BYTES, drop_file, write_big_log

NAME = "limit"


def limit_board(bench):
    """A board with a 10 MB log whose last hundred lines are of the last hour
    by other users, and its drop file: (board, drop file)."""
    board = make_board(bench.scratch, "")
    write_big_log(board, [(b"oTHeR", f"LiNe {k}".encode(), f"user{k % 9}")
                          for k in range(100)])
    return board, drop_file(board)


def measure(bench):
    """The time to the question with --limit 60 over without, per pair."""
    wall = bench.wall()
    board, dropped = limit_board(bench)
    env = environment()
    limited = [wall, "--limit", "60", dropped]
    plain = [wall, dropped]
    time_to_question(limited, board, env)  # warm, both
    time_to_question(plain, board, env)
    ratios = []
    for i in range(bench.pairs):
        if i % 2 == 0:
            with_limit = time_to_question(limited, board, env)
            without = time_to_question(plain, board, env)
        else:
            without = time_to_question(plain, board, env)
            with_limit = time_to_question(limited, board, env)
        ratios.append(with_limit / without)
    return ratios


def report(bench, limit):
    ratio_row("6. time to the question, --limit 60 / none", limit, None, 1.05,
              "<= 1.05")
    note(f"both with a drop file; a {LOG_BYTES // (1024 * 1024)} MB log whose "
         f"last 100 lines are of the last hour, by other users")
