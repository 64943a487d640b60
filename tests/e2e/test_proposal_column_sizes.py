"""The column sizes that the translation jobs check proposed texts against, read from the
database's own catalogue by the support program tests/e2e/support/column_sizes.cpp: the stand-in
shop's table, and shops whose table differs (a shorter name, longer texts, a column of another
character set, a column missing)."""

import os
import subprocess

import pytest

from conftest import PASSTHROUGH, SUPPORT_DIR

# db/schema.sql's ps_product_lang; TEXT columns report their size in bytes as characters.
STAND_IN = {"available_later": 255, "available_now": 255, "description": 65535,
            "description_short": 65535, "meta_description": 512, "meta_title": 128, "name": 128,
            "usage": 65535}


def column_sizes(database):
    program = SUPPORT_DIR / "column_sizes"
    if not program.exists():
        pytest.fail(f"{program} is missing; build the tests first")
    env = {k: os.environ[k] for k in PASSTHROUGH if k in os.environ}
    env.update(database.env())
    r = subprocess.run([str(program)], env=env, capture_output=True, timeout=60, check=False)
    assert r.returncode == 0, r.stderr.decode(errors="replace")
    return {name: int(size) for name, size in
            (line.split(" ") for line in r.stdout.decode().splitlines())}


@pytest.mark.parametrize("changes, differences", [
    pytest.param([], {}, id="stand-in"),
    pytest.param(["MODIFY name VARCHAR(64) NOT NULL", "MODIFY meta_title VARCHAR(70) NULL"],
                 {"name": 64, "meta_title": 70}, id="shorter"),
    pytest.param(["MODIFY description MEDIUMTEXT NULL", "MODIFY `usage` LONGTEXT NULL"],
                 {"description": 16777215, "usage": 4294967295}, id="longer-texts"),
    # Sizes count characters whatever the character set takes per character.
    pytest.param(["MODIFY available_now VARCHAR(100) CHARACTER SET latin1 NULL"],
                 {"available_now": 100}, id="other-character-set"),
    pytest.param(["DROP COLUMN available_later"], {"available_later": None}, id="missing-column"),
])
def test_the_sizes_are_the_shops_own(fresh_database, changes, differences):
    database = fresh_database(translations=False)
    if changes:
        database.execute("ALTER TABLE ps_product_lang " + ", ".join(changes))
    expected = {**STAND_IN, **differences}
    assert column_sizes(database) == {k: v for k, v in expected.items() if v is not None}
