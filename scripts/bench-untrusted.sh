#!/usr/bin/env bash
# What each protection for decks from strangers costs: the same batch of
# real decks converted one at a time (--jobs 1) with more walls each step:
#   open            --allow-links all, no sandbox (links followed as before;
#                   macros stay off in every run)
#   settings        --allow-links none, no sandbox: the office's own settings
#                   and load arguments refuse links and macros
#   sandbox         --allow-links none (the default): settings, a network
#                   namespace, no_new_privs, Landlock (the deck handed to the
#                   office through its own folder), the size budget
#   beside          --allow-links beside: an office allowed the decks' folder
# Pages are counted from the documents each run wrote: every run must give
# the same count.
#
# Usage: scripts/bench-untrusted.sh [deck ...]     (default: 8 decks of the corpus)
# Environment: as scripts/bench-convert.sh (PRESSMARK_BUILD_DIR,
#   PRESSMARK_CLASSES_REG, PRESSMARK_CORPUS_DIR, BENCH_RUNS, default 3).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench-lib.sh
source "$here/scripts/bench-lib.sh"

[[ -x $cli ]] || { echo "bench-untrusted: no $cli (build the slidepress-cli target)" >&2; exit 1; }

if (($#)); then
    decks=("$@")
else
    decks=("${small_corpus_decks[@]}")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-untrusted-XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=${BENCH_RUNS:-3}
declare -A seconds pages
labels=()
empty_output() { rm -rf "$out" && mkdir -p "$out"; }
run() {  # run <label> <sandbox on|off> <links>
    local label=$1
    out=$work/$label
    labels+=("$label")
    seconds[$label]=$(PRESSMARK_OFFICE_SANDBOX=$2 best_seconds "$runs" empty_output \
        "$cli" -f pdf -c jpeg -q --jobs 1 --allow-links "$3" -o "$out" "${decks[@]}")
    pages[$label]=$(pdf_pages "$out")
}

echo "bench-untrusted: ${#decks[@]} decks, --jobs 1, best of $runs runs"
run open off all
run settings off none
run sandbox on none
run beside on beside

printf '%-10s %6s %8s %12s %10s\n' "run" "pages" "seconds" "s per deck" "vs open"
for label in "${labels[@]}"; do
    awk -v l="$label" -v p="${pages[$label]}" -v t="${seconds[$label]}" -v d="${#decks[@]}" -v o="${seconds[open]}" \
        'BEGIN {printf "%-10s %6s %8.2f %12.3f %9.3fx\n", l, p, t, t / d, (o > 0 ? t / o : 0)}'
done
for label in "${labels[@]}"; do
    [[ ${pages[$label]} == "${pages[open]}" ]] || { echo "bench-untrusted: $label wrote ${pages[$label]} pages, open ${pages[open]}" >&2; exit 1; }
done
