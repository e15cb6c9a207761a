#!/usr/bin/env bash
# Counts the instructions of storing the 4,711-event week answer under
# callgrind: the figure that does not depend on what else the machine runs.
#   bench/catalogue_callgrind.sh <catalogue_bench binary> [output folder]
# Prints the instructions of the answer stored in a new file and of the same
# answer again (all known), and leaves the two profiles (new.out, again.out)
# in the output folder for callgrind_annotate.
set -euo pipefail
bench=$(realpath "$1")
out=$(realpath -m "${2:-callgrind-week}")
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
for part in New Again; do
    file="$out/$(echo "$part" | tr '[:upper:]' '[:lower:]').out"
    valgrind --tool=callgrind --collect-atstart=no "--toggle-collect=*storeWeek${part}*" \
        --callgrind-out-file="$file" "$bench" --week --runs 1 >/dev/null 2>"$out/valgrind-$part.log"
    total=$(sed -n 's/.*Collected : *//p' "$out/valgrind-$part.log")
    echo "week answer, $part: $total instructions"
done
