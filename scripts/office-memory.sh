#!/usr/bin/env bash
# Peak memory of the offices while they convert a set of decks: the figures
# behind the default address-space limit of an office. Each deck is
# converted alone (one office per deck, no limit), and the largest address
# space (VmPeak) and resident size (VmHWM) its office reached are printed.
#   scripts/office-memory.sh [DECK or FOLDER...]   (default: ../shared/corpus)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${SLIDEPRESS_CLI:-$root/build/app/cli/slidepress-cli}
[ $# -gt 0 ] || set -- "$root/../shared/corpus"
decks=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    while IFS= read -r -d '' f; do decks+=("$f"); done < <(find "$arg" -maxdepth 1 -type f \
      \( -iname '*.ppt' -o -iname '*.pps' -o -iname '*.pptx' -o -iname '*.ppsx' -o -iname '*.odp' \) -print0 | sort -z)
  else
    decks+=("$arg")
  fi
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The largest VmPeak and VmHWM (kB) of any office below process $1 until it ends.
watch_offices() {
  local run=$1 peak=0 hwm=0
  while kill -0 "$run" 2>/dev/null; do
    for pid in $(pgrep -f soffice.bin || true); do
      read -r p h < <(awk '/^VmPeak:/{p=$2} /^VmHWM:/{h=$2} END{print p+0, h+0}' "/proc/$pid/status" 2>/dev/null || echo "0 0")
      ((p > peak)) && peak=$p
      ((h > hwm)) && hwm=$h
    done
    sleep 0.1
  done
  echo "$peak $hwm"
}
printf '%-52s %10s %10s %s\n' deck "VmPeak MB" "VmHWM MB" outcome
max_peak=0 max_hwm=0
for deck in "${decks[@]}"; do
  rm -rf "${out:?}"/*
  PRESSMARK_OFFICE_MEMORY=0 "$cli" "$deck" --output "$out" --jobs 1 --quiet >/dev/null 2>&1 &
  run=$!
  read -r peak hwm < <(watch_offices "$run")
  outcome=converted
  wait "$run" || outcome=failed
  printf '%-52s %10d %10d %s\n' "$(basename "$deck")" $((peak / 1024)) $((hwm / 1024)) "$outcome"
  ((peak > max_peak)) && max_peak=$peak
  ((hwm > max_hwm)) && max_hwm=$hwm
done
printf '%-52s %10d %10d\n' "largest" $((max_peak / 1024)) $((max_hwm / 1024))
