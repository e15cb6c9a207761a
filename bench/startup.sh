#!/usr/bin/env bash
# Time from process start to the main window being visible, and the memory in
# use then (resident set of the program and its children), median of N runs.
# Not a test: run it by hand on an idle machine.
#   bench/startup.sh [runs]      (needs xdotool, xvfb-run; builds first)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
./scripts/build >/dev/null
export QTWEBENGINE_DISABLE_SANDBOX=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build/bin/quorvane "$work/"
cp -r build/bin/Sound build/bin/Plugins "$work/" 2>/dev/null || true
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME/Desktop" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

rss_kb() { # resident set of a process and all its descendants
    local total=0 p
    for p in $1 $(pgrep -P "$1" || true); do
        total=$(( total + $(awk '/VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0) ))
    done
    echo "$total"
}

times=() mems=()
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$work/quorvane" >"$work/out.log" 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name '^QuorvaneVer' >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "the program ended before showing its window" >&2; exit 1; }
    done
    end=$(date +%s%N)
    sleep 1 # let the first paint and the clock settle before reading memory
    times+=( $(( (end - start) / 1000000 )) )
    mems+=( $(( $(rss_kb "$pid") / 1024 )) )
    kill "$pid"; wait "$pid" 2>/dev/null || true
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "cores: $(nproc)  Qt: $(qtpaths6 --qt-version 2>/dev/null || echo 6)  runs: $runs"
echo "window visible: median $(median "${times[@]}") ms  (all: ${times[*]})"
echo "memory then:    median $(median "${mems[@]}") MB   (all: ${mems[*]})"
