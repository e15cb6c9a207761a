#!/usr/bin/env bash
# Builds the program's libraries and the catalogue benchmarks, and prints one
# of the live catalogue's tables of bench/RESULTS.md. Not a test: run it by
# hand on an idle machine.
#   bench/catalogue.sh [build folder, default build] [--runs N] [--answers | --week]
#       ingest, push-to-alarm and stored-memory figures (catalogue_bench);
#       --answers: only storing big answers, --week: only the week answer
#       (bench/catalogue_callgrind.sh counts its instructions)
#   bench/catalogue.sh [build folder] --page [--events N] [--runs N]
#       the sheet's table with 100,000 events (catalogue_page)
#   bench/catalogue.sh [build folder] --sheet [--events N] [--rounds N]
#       the whole sheet with 100,000 events: the window's longest freezes and
#       the memory the sheet adds (catalogue_sheet)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build}")
shift || true
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$@"
fi
program=catalogue_bench
extra=()
if [[ "${1:-}" == "--page" ]]; then
    program=catalogue_page
    shift
elif [[ "${1:-}" == "--sheet" ]]; then
    program=catalogue_sheet
    extra=(--bin "$build/bin")
    shift
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target quorvane_testsupport quorvane_content quorvane_webengine quorvane_sound >/dev/null
cmake -S bench -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_DIR="$build" >/dev/null
cmake --build "$build/bench" --parallel "$(nproc)" --target "$program" >/dev/null
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 QTWEBENGINE_DISABLE_SANDBOX=1
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo '?')  date: $(date -u +%Y-%m-%d)"
echo "load: $(uptime)"
"$build/bench/$program" "${extra[@]}" "$@"
