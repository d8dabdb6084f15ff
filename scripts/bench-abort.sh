#!/usr/bin/env bash
# How fast a stop takes effect in the middle of a 150-slide deck (generated
# long.ppt), from the event to the end of the run:
#   slidepress-cli    Ctrl-C (SIGINT) once the office has rendered slide 10:
#                     until the program has exited;
#   slidepress        "&Abort" (and Yes) and closing the main window: until
#                     the run's worker has ended (the window end-to-end test
#                     measures and prints it; it needs a display).
# Also checks what a stop leaves: no document, no slide image, and no office
# process 15 s later.
#
# Usage: scripts/bench-abort.sh   Environment: PRESSMARK_BUILD_DIR, BENCH_RUNS (default 3).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-3}
# shellcheck source=bench-lib.sh
source "$here/scripts/bench-lib.sh"
deck=$build/test-decks/long.ppt

[[ -x $cli ]] || { echo "bench-abort: no $cli (build slidepress-cli)" >&2; exit 1; }
[[ -f $deck ]] || { echo "bench-abort: no $deck (ctest -R make_test_decks makes it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
orphans() { ps -eo ppid=,comm= | awk '$1 == 1 && $2 ~ /soffice/' | wc -l; }
before=$(orphans)

for ((r = 1; r <= runs; r++)); do
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$cli" "$deck" -o "$work/out" --jobs 1 >/dev/null 2>&1 &
  pid=$!
  until compgen -G "$work/out/.pressmark-export-*/Slide10.BMP" >/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "bench-abort: the run ended before slide 10" >&2; exit 1; }
    sleep 0.02
  done
  start=$(now)
  kill -INT "$pid"
  wait "$pid" || true
  took=$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.0f", (b - a) * 1000}')
  left=$(find "$work/out" -mindepth 1 | wc -l)
  printf 'slidepress-cli Ctrl-C, run %d: exited %4d ms after the signal; %d files left in the destination\n' \
    "$r" "$took" "$left"
done
sleep 15
echo "office processes left behind 15 s later: $(($(orphans) - before))"

e2e=$(find "$build" -name slidepress_e2e_test -type f -perm -u+x | head -n 1)
if [[ -n ${DISPLAY:-} && -n $e2e ]]; then
  "$e2e" abortAndCloseStopALongDeck 2>&1 | sed -n 's/^QINFO  : [^)]*) /slidepress /p; s/^\(FAIL.*\)/\1/p'
else
  echo "slidepress: needs DISPLAY and the slidepress_e2e_test build target"
fi
