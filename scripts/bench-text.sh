#!/usr/bin/env bash
# What the searchable text costs: the same decks converted with --text off
# and --text on (PDF, Flate, --jobs auto), best of BENCH_RUNS runs each.
# Prints the wall times and the documents' total sizes, and their ratios
# (the text layer aims at no more than 1.15 in time and 1.03 in size).
#
# Usage: scripts/bench-text.sh [deck ...]      (default: 8 decks of the corpus;
#   a folder stands for its decks: give the corpus folder for all of them)
# Environment: PRESSMARK_BUILD_DIR, PRESSMARK_CLASSES_REG, PRESSMARK_CORPUS_DIR
#   (see bench-lib.sh), BENCH_CLI_ARGS (default: -f pdf -p A4 -c flate),
#   BENCH_RUNS (default 3).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli_args=${BENCH_CLI_ARGS:--f pdf -p A4 -c flate}
# shellcheck source=bench-lib.sh
source "$here/scripts/bench-lib.sh"

[[ -x $cli ]] || { echo "bench-text: no $cli (build the slidepress-cli target)" >&2; exit 1; }
if (($#)); then
    decks=("$@")
else
    decks=("${small_corpus_decks[@]}")
fi
runs=${BENCH_RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-text-XXXXXX")
trap 'rm -rf "$work"' EXIT

declare -A seconds bytes
for text in off on; do
    out=$work/$text
    clear_out() { rm -rf "$out"; }
    # shellcheck disable=SC2086
    seconds[$text]=$(best_seconds "$runs" clear_out "$cli" "${decks[@]}" -o "$out" --jobs auto --text "$text" \
                     --no-progress-bar $cli_args)
    bytes[$text]=$(find "$out" -maxdepth 1 -name '*.pdf' -printf '%s\n' | awk '{s += $1} END {print s + 0}')
done
pages=$(pdf_pages "$work/on")
printf '%-10s %10s %12s\n' "--text" "seconds" "bytes"
for text in off on; do printf '%-10s %10s %12s\n' "$text" "${seconds[$text]}" "${bytes[$text]}"; done
awk -v a="${seconds[off]}" -v b="${seconds[on]}" -v c="${bytes[off]}" -v d="${bytes[on]}" -v p="$pages" \
    -v n="$(find "$work/on" -maxdepth 1 -name '*.pdf' | wc -l)" 'BEGIN {printf "%d documents, %d pages: time on/off %.3f, size on/off %.4f\n", n, p, b / a, d / c}'
