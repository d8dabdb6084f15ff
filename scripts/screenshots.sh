#!/usr/bin/env bash
# Screenshots of the desktop program: the main window with its jobs, the
# progress window while two decks are converted at a time (a bar each), the
# main window after the run, the tooltip that gives a failed row's reason,
# the main window resized and a second run of the same list as it begins
# (every row waiting again), saved as PNG files in out/screenshots/. Starts
# a private virtual display (Xvfb) when none is set. Uses the build in build/
# (or $PRESSMARK_BUILD_DIR), building what it needs.
#
# Usage: scripts/screenshots.sh [deck ...]   (default: generated test decks,
# one of them protected by a password so that its row fails)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PRESSMARK_BUILD_DIR:-$root/build}
out="$root/out/screenshots"
mkdir -p "$out"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target slidepress_screenshots Slideport PressmarkImpress
if (($# == 0)); then
  decks=$build/test-decks
  # The generated decks of the tests (made once, then reused).
  /usr/bin/python3 "$root/testsupport/decks/make_test_decks.py" "$decks"
  set -- "$decks/long.ppt" "$decks/text.ppt" "$decks/a4.odp" "$decks/protected.odp"
fi

if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number and writes it to fd 3.
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" 2>/dev/null &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$number_file"' EXIT
  for _ in $(seq 50); do [ -s "$number_file" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -n 1 "$number_file")
fi

driver=$(find "$build" -name slidepress_screenshots -type f -perm -u+x | head -n 1)
PRESSMARK_CLASSES_REG="$build/classes.reg" QT_QPA_PLATFORM=xcb "$driver" "$out" "$@"
echo "screenshots in $out"
