"""Write conflicts on a real MariaDB: two transactions lock the same two rows in opposite order
(tests/e2e/support/conflict_retry.cpp), so the server refuses one of them with a deadlock. Run
once, the loser fails with error 1213 and only the winner's changes stay; run through the retry
of conflicts, the loser's whole transaction runs again and both commit, each exactly once."""

import os
import subprocess

import pytest

from conftest import PASSTHROUGH, SUPPORT_DIR


def run_conflict(database, attempts):
    env = {k: os.environ[k] for k in PASSTHROUGH if k in os.environ}
    env.update(database.env())
    done = subprocess.run([str(SUPPORT_DIR / "conflict_retry"), str(attempts)], env=env,
                          capture_output=True, text=True, timeout=60)
    lines = dict(line.split(" ", 1) for line in done.stdout.splitlines())
    return done.returncode, lines, done.stderr


@pytest.mark.parametrize("attempts, want_ok, want_hits, want_runs", [
#No retry : one transaction loses the deadlock and its first change is rolled back with it.
    (1, False, "1 1", {"1"}),
#With the retry the loser runs once more and commits; every row is changed by both, once.
    (4, True, "2 2", {"1", "2"}),
])
def test_a_deadlocked_transaction_is_run_again_as_a_whole(fresh_db, attempts, want_ok, want_hits, want_runs):
    status, lines, stderr = run_conflict(fresh_db, attempts)
    assert (status == 0) == want_ok, (lines, stderr)
    assert lines["rows"] == want_hits
    outcomes = [lines["A"].split(" ", 1), lines["B"].split(" ", 1)]
    assert {runs for runs, _ in outcomes} == want_runs
    texts = sorted(text for _, text in outcomes)
    if want_ok:
        assert texts == ["ok", "ok"]
    else:
        assert texts[0].startswith("Error 1213 (40001)") and "write conflict" in texts[0]
        assert texts[1] == "ok"
