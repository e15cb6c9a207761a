#!/usr/bin/env bash
# Builds the program's library and the catalogue benchmark, and prints the
# catalogue table of bench/RESULTS.md (medians). Not a test: run it by hand
# on an idle machine.
#   bench/run-catalogue.sh [build folder, default build] [--events N] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build}")
shift || true
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$@"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target quorvane_testsupport >/dev/null
cmake -S bench -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_DIR="$build" >/dev/null
cmake --build "$build/bench" --parallel "$(nproc)" --target catalogue_page >/dev/null
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo '?')  date: $(date -u +%Y-%m-%d)"
"$build/bench/catalogue_page" "$@"
