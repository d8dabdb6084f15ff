#!/usr/bin/env bash
# One long deck on one office against the same deck shared by the offices of
# --jobs auto (one per processor): the generated 150-slide long.ppt (or the
# decks given), PDF with the text layer as by default, each command timed by
# /usr/bin/time, the median of BENCH_RUNS runs (default 3). Also checks that
# both give the same slide images and, but for its date, the same document.
#
# Usage: scripts/bench-split.sh [deck]
# Environment: PRESSMARK_BUILD_DIR, PRESSMARK_CLASSES_REG (as bench-lib.sh),
#   BENCH_RUNS.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-3}
# shellcheck source=bench-lib.sh
source "$here/scripts/bench-lib.sh"
deck=${1:-$build/test-decks/long.ppt}

[[ -x $cli ]] || { echo "bench-split: no $cli (build slidepress-cli)" >&2; exit 1; }
[[ -f $deck ]] || { echo "bench-split: no $deck (ctest -R make_test_decks makes it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-split-XXXXXX")
trap 'rm -rf "$work"' EXIT
name=$(basename "$deck")
name=${name%%.*}

# The runs alternate between the two, so that a change in the rest of the
# machine's load falls on both alike. Wall and CPU (user + system) seconds.
declare -A wall cpu
for ((r = 0; r < runs; r++)); do
    for jobs in 1 auto; do
        rm -rf "${work:?}/$jobs"
        /usr/bin/time -f '%e %U %S' -o "$work/time" "$cli" "$deck" -o "$work/$jobs" --jobs "$jobs" -q >/dev/null 2>&1 ||
            echo "bench-split: --jobs $jobs exited $?" >&2
        read -r e u s <"$work/time"
        wall[$jobs]+="$e "
        cpu[$jobs]+="$(awk -v u="$u" -v s="$s" 'BEGIN {print u + s}') "
    done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{t[NR] = $1} END {print t[int((NR + 1) / 2)]}'; }
one=$(median "${wall[1]}")
auto=$(median "${wall[auto]}")
slides=$(find "$work/1/$name" -iname 'Slide*.BMP' | wc -l)

same=yes
diff -r "$work/1/$name" "$work/auto/$name" >/dev/null || same="NO (slide images differ)"
masked() { sed -E 's/D:[0-9]{14}[^)]*/D:date/g' "$1"; }
cmp -s <(masked "$work/1/$name.pdf") <(masked "$work/auto/$name.pdf") || same="NO (documents differ)"

echo "$name: $slides slides, $(nproc) cores, median of $runs runs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %7.2f s wall %7.2f s CPU\n' "--jobs 1 (one office)" "$one" "$(median "${cpu[1]}")" \
    "--jobs auto (shared deck)" "$auto" "$(median "${cpu[auto]}")"
echo "all runs, wall seconds: --jobs 1: ${wall[1]}; --jobs auto: ${wall[auto]}"
echo "speed-up: $(awk -v a="$one" -v b="$auto" 'BEGIN {printf "%.2f", a / b}') x   (target >= 1.6 on 2 cores)"
echo "same slide images and document: $same"
[[ $same == yes ]]
