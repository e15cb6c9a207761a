#!/usr/bin/env bash
# Builds the program, the stand-in and the benchmark, and prints the table of
# bench/RESULTS.md (medians; several minutes: the idle figure alone watches
# the program for 60 s per run). Not a test: run it by hand on an idle machine.
#   bench/run.sh [build folder, default build] [quorvane_bench options]
# Options: --runs N (default 7), --idle-runs N (default 3; -1 leaves out the
# real program), --idle-seconds S (default 60), --soak-minutes M (default 10;
# 0 leaves the soak out), --before-bin DIR (another build's bin folder,
# measured beside this one), --in-process no (only the real program),
# --only fetch|rewrite|start|local (just those rows; local: the station refresh,
# the check step and the replay frames).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build}")
shift || true
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$@"
fi
command -v xdotool >/dev/null || { echo "bench/run.sh needs xdotool (scripts/install-deps)" >&2; exit 1; }
# The stand-in and the test support are built with the tests.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target quorvane quorvane-standin quorvane_testsupport >/dev/null
cmake -S bench -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_DIR="$build" >/dev/null
cmake --build "$build/bench" --parallel "$(nproc)" --target quorvane_bench empty_window >/dev/null
export QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=xcb
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo '?')  date: $(date -u +%Y-%m-%d)  cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
"$build/bench/quorvane_bench" --bin "$build/bin" --fixture "$PWD/tests/data/china_index.html" "$@"
