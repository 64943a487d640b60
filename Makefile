# Entry points for people and CI. `make run` and `make test` do all set-up on a fresh Debian 12
# machine: missing packages are installed first.

.PHONY: run test deps release asan tidy format bench fuzz soak screenshots cluster

run: release
	scripts/run.sh

test:
	scripts/test.sh

# Three Galera nodes, three servers and nginx in front, on loopback, in the foreground until
# Ctrl-C; the addresses and the administrator's sign-in are printed. From elsewhere:
# scripts/cluster.sh down .data/cluster. Settings (CLUSTER_NODES, CLUSTER_DB, ...) are listed in
# scripts/cluster.sh.
cluster: release
	scripts/frontend.sh
	scripts/cluster.sh run .data/cluster

deps:
	scripts/install-deps.sh

release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan

# clang-tidy over every file of build/asan, tests included, in parallel; make test checks app/ and
# platform/ only. The preset tidy runs clang-tidy inside the build instead:
# cmake --preset tidy && cmake --build --preset tidy.
tidy: deps
	cmake --preset asan >/dev/null
	scripts/tidy.sh build/asan

# The figures of docs/architecture.md: Brevando beside nginx, the database and the bcrypt bound,
# and the scaling table of docs/deployment.md (1, 2, 3 nodes of the loopback cluster); settings
# such as BENCH_CORES=2 BENCH_PIN=1 are listed in bench/bench.py.
bench: release
	bench/run.sh

# Every parser's fuzz target for 5 minutes each (CI runs them for 30 s each within `make test`).
fuzz: deps
	scripts/fuzz.sh 300

# Mixed traffic for 10 minutes under the sanitizers: memory and descriptors must stay flat.
soak:
	scripts/soak.sh 600

format:
	git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 -r clang-format -i

# A PNG of every screen at a laptop's (1366×768) and a tablet's (768×1024) width, into DIR:
# make screenshots DIR=build/screens
screenshots:
	scripts/screenshots.sh "$(DIR)"
