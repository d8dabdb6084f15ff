#!/usr/bin/env bash
# Soak test: converts many decks (the generated test decks, and the corpus
# decks when there is a corpus, repeated in turn) in one run of slidepress-cli
# with --jobs auto, and prints over time what should stay flat from the first
# hundred decks to the last: slides per second, the resident memory of the
# command line and of each office, the command line's open file descriptors,
# and the files in the run's temporary folder. A row is printed each time
# another SOAK_EVERY decks (default 20) have ended. Finished documents are
# removed as the run goes, so a long soak needs little disk.
#
# Usage: scripts/soak.sh [decks (default 1000)] [seconds between looks (default 2)]
# Environment: PRESSMARK_BUILD_DIR (default <repository>/build),
#   PRESSMARK_CORPUS_DIR (default <repository>/../shared/corpus),
#   SOAK_DECKS=corpus: only the corpus decks (real ones), repeated,
#   SOAK_EVERY decks between rows (default 20),
#   SOAK_CLI_ARGS extra options for slidepress-cli (default: -c jpeg), e.g.
#   "-c jpeg --office-recycle 0 --office-recycle-memory 0" for offices that
#   are never replaced.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench-lib.sh
source "$here/scripts/bench-lib.sh"
count=${1:-1000}
interval=${2:-2}
every=${SOAK_EVERY:-20}
[[ -x $cli ]] || { echo "soak: no $cli (build the slidepress-cli target)" >&2; exit 1; }
[[ -d $build/test-decks ]] || { echo "soak: no $build/test-decks (ctest --test-dir $build -R make_test_decks)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pressmark-soak-XXXXXX")
cli_pid=""
cleanup() {
    [[ -n $cli_pid ]] && kill "$cli_pid" 2>/dev/null && wait "$cli_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/out" "$work/tmp"

# The decks that convert, small and large; long.ppt (150 slides) once in 50.
pool=()
if [[ ${SOAK_DECKS:-} != corpus ]]; then
    for name in text.ppt text.pps a4.odp wide.ppsx portrait.ppt cjk.pptx hebrew.ppt pictures.pptx; do
        pool+=("$build/test-decks/$name")
    done
fi
if [[ -f $corpus/MANIFEST.tsv ]]; then
    for name in basic_test_ppt_file.ppt testPPT.ppt table_test.ppt LibreOfficeImpress_odp_1.3.odp; do
        [[ -f $corpus/$name ]] && pool+=("$corpus/$name")
    done
    # Real decks of 9 to 16 slides with pictures, tables and right-to-left
    # text: what makes an office grow.
    if [[ ${SOAK_DECKS:-} == corpus ]]; then
        for name in bug60345_suba.ppt advocating_technology_at_junior_high_Hebrew.pptx iisd_report.ppt \
            PictureTypeZero.ppt robot_overview_Hebrew.ppt 56260.ppt br.com.tvcamboriu.www_pps_Pensar_5b1_5d.ppt \
            ParagraphStylesShorterThanCharStyles.ppt bug60345_Jankovic_final_Retreat_2002.ppt; do
            [[ -f $corpus/$name ]] && pool+=("$corpus/$name")
        done
    fi
fi
((${#pool[@]} > 0)) || { echo "soak: no decks (SOAK_DECKS=corpus needs the corpus)" >&2; exit 1; }
for ((i = 0; i < count; i++)); do
    if ((i % 50 == 49)) && [[ ${SOAK_DECKS:-} != corpus ]]; then echo "$build/test-decks/long.ppt"; else echo "${pool[i % ${#pool[@]}]}"; fi
done >"$work/decks.txt"

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

TMPDIR=$work/tmp "$cli" --list "$work/decks.txt" -o "$work/out" --jobs auto --quiet \
    --report "$work/report.jsonl" ${SOAK_CLI_ARGS:--c jpeg} >"$work/cli.log" 2>&1 &
cli_pid=$!
start=$(date +%s.%N)
previous_slides=0
previous_time=0
printf '%8s %7s %8s %9s %10s %5s %6s  %s\n' seconds decks slides slides/s cli-rss-MB fds tmp office-rss-MB
next_row=$every
while kill -0 "$cli_pid" 2>/dev/null; do
    sleep "$interval"
    # Documents that are complete (in place, so with their slide folder) go.
    for document in "$work/out"/*.pdf; do
        [[ -e $document ]] || continue
        rm -rf "${document%.pdf}" "$document"
    done
    [[ -d /proc/$cli_pid ]] || break
    elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.0f", b - a}')
    decks=$(wc -l <"$work/report.jsonl" 2>/dev/null || echo 0)
    ((decks >= next_row)) || continue
    while ((next_row <= decks)); do next_row=$((next_row + every)); done
    slides=$(sed -n 's/.*"pages":\([0-9]*\).*/\1/p' "$work/report.jsonl" 2>/dev/null | awk '{s += $1} END {print s + 0}')
    # Slides per second over the last interval, so that a slowdown shows.
    rate=$(awk -v s="$slides" -v p="$previous_slides" -v t="$elapsed" -v q="$previous_time" \
        'BEGIN {printf "%.1f", (t > q ? (s - p) / (t - q) : 0)}')
    previous_slides=$slides
    previous_time=$elapsed
    # The run may end between two looks: no descriptors then, not a failure.
    fds=$( (ls "/proc/$cli_pid/fd" 2>/dev/null || true) | wc -l)
    temporary=$(find "$work/tmp" -mindepth 1 2>/dev/null | wc -l)
    offices=""
    for office in $(pgrep -P "$cli_pid" soffice.bin || true); do
        offices+="$(awk -v k="$(rss_kib "$office")" 'BEGIN {printf "%.0f", k / 1024}') "
    done
    printf '%8s %7s %8s %9s %10s %5s %6s  %s\n' "$elapsed" "$decks" "$slides" "$rate" \
        "$(awk -v k="$(rss_kib "$cli_pid")" 'BEGIN {printf "%.0f", k / 1024}')" "$fds" "$temporary" "$offices"
done
wait "$cli_pid" && status=0 || status=$?
cli_pid=""
elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}')
completed=$(grep -c '"status":"completed"' "$work/report.jsonl" || true)
slides=$(sed -n 's/.*"pages":\([0-9]*\).*/\1/p' "$work/report.jsonl" | awk '{s += $1} END {print s + 0}')
echo "soak: $completed of $count decks converted, $slides slides in ${elapsed}s" \
     "($(awk -v s="$slides" -v t="$elapsed" 'BEGIN {printf "%.1f", s / t}') slides/s), exit status $status"
grep -v '"status":"completed"' "$work/report.jsonl" | head -n 5 || true
left=$(find "$work/tmp" -mindepth 1 | wc -l)
echo "soak: $left files left in the temporary folder after the run"
exit "$status"
