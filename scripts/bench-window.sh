#!/usr/bin/env bash
# The desktop program's run against the command line's on the same decks:
# the window converts one deck per core like slidepress-cli --jobs auto, so
# its run should take about as long (a target of at most 1.2 x). Each is
# timed from the start of the conversion to its end (the window: from the
# press of Star to the end of the run; the command line: the whole program,
# its office start included) and the best of BENCH_RUNS runs is kept.
#
# Usage: scripts/bench-window.sh [deck ...]   (default: four generated test decks)
# Environment: PRESSMARK_BUILD_DIR (default <repository>/build), BENCH_RUNS
#   (default 3). Without DISPLAY the window runs on Qt's offscreen platform.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-3}
# shellcheck source=bench-lib.sh
source "$here/scripts/bench-lib.sh"
window=$build/app/gui/tests/slidepress_window_bench

for program in "$cli" "$window"; do
  [[ -x $program ]] || { echo "bench-window: no $program (build slidepress-cli and slidepress_window_bench)" >&2; exit 1; }
done
if (($# == 0)); then
  decks=$build/test-decks
  [[ -d $decks ]] || { echo "bench-window: no $decks (ctest -R make_test_decks makes them)" >&2; exit 1; }
  set -- "$decks/long.ppt" "$decks/text.ppt" "$decks/a4.odp" "$decks/wide.ppsx"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fresh() { rm -rf "$work/out" && mkdir -p "$work/out"; }

echo "decks: $*"
cli_best=$(best_seconds "$runs" fresh "$cli" "$@" -o "$work/out" --jobs auto)
cli_pages=$(pdf_pages "$work/out")
window_best=""
for ((r = 0; r < runs; r++)); do
  fresh
  took=$("$window" "$work/out" "$@" 2>/dev/null) || { echo "bench-window: the window's run failed" >&2; exit 1; }
  window_best=$(awk -v t="$took" -v best="$window_best" 'BEGIN {print (best == "" || t < best) ? t : best}')
done
window_pages=$(pdf_pages "$work/out")
printf 'slidepress-cli --jobs auto  %6.2f s  (%s pages)\n' "$cli_best" "$cli_pages"
printf 'slidepress window           %6.2f s  (%s pages)\n' "$window_best" "$window_pages"
awk -v w="$window_best" -v c="$cli_best" 'BEGIN {printf "window / command line       %6.2f x  (target <= 1.20)\n", w / c}'
