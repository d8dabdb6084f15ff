#!/usr/bin/env bash
# What the searchable text costs: the same decks converted with --text off
# and --text on (PDF, Flate, --jobs auto), BENCH_RUNS runs each, alternating,
# median kept.
# Prints the wall times and the documents' total sizes, and their ratios
# (the text layer aims at no more than 1.15 in time and 1.03 in size).
#
# Usage: scripts/bench-text.sh [deck ...]      (default: 8 decks of the corpus;
#   a folder stands for its decks: give the corpus folder for all of them)
# Environment: PRESSMARK_BUILD_DIR, PRESSMARK_CLASSES_REG, PRESSMARK_CORPUS_DIR
#   (see bench-lib.sh), BENCH_CLI_ARGS (default: -f pdf -p A4 -c flate),
#   BENCH_RUNS (default 5).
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
runs=${BENCH_RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-text-XXXXXX")
trap 'rm -rf "$work"' EXIT

declare -A seconds bytes times
# The two alternate (off on off on ...), so that a busy spell of the machine
# falls on both alike, and each keeps its median run.
for ((r = 0; r < runs; r++)); do
    for text in off on; do
        out=$work/$text
        rm -rf "$out"
        start=$(now)
        # shellcheck disable=SC2086  # cli_args is a list of options
        "$cli" "${decks[@]}" -o "$out" --jobs auto --text "$text" --no-progress-bar $cli_args >/dev/null 2>&1 ||
            echo "bench-text: --text $text (run $((r + 1))) exited $?: some decks failed" >&2
        times[$text]+="$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.2f", b - a}') "
    done
done
for text in off on; do
    # shellcheck disable=SC2086  # the run times, one per word
    seconds[$text]=$(median_of ${times[$text]})
    bytes[$text]=$(find "$work/$text" -maxdepth 1 -name '*.pdf' -printf '%s\n' | awk '{s += $1} END {print s + 0}')
done
pages=$(pdf_pages "$work/on")
printf '%-10s %10s %12s   %s\n' "--text" "seconds" "bytes" "all runs (s)"
for text in off on; do
    printf '%-10s %10s %12s   %s\n' "$text" "${seconds[$text]}" "${bytes[$text]}" "${times[$text]% }"
done
awk -v a="${seconds[off]}" -v b="${seconds[on]}" -v c="${bytes[off]}" -v d="${bytes[on]}" -v p="$pages" \
    -v n="$(find "$work/on" -maxdepth 1 -name '*.pdf' | wc -l)" 'BEGIN {printf "%d documents, %d pages: time on/off %.3f, size on/off %.4f\n", n, p, b / a, d / c}'
