#!/usr/bin/env bash
# Converts a batch of real decks end to end and reports slides per second,
# side by side in the same run with LibreOffice's own converter given the
# same decks:
#   slidepress-cli                    --jobs auto (the default: one office per core)
#   slidepress-cli --jobs 1           all decks, one at a time
#   slidepress-cli --jobs 2           two decks at a time (two office processes)
#   soffice --convert-to pdf          one command per deck, and one for all,
#                                     each with a headless-only and a desktop
#                                     profile (see bench-lib.sh)
#   warm office, PDF                  one office on a socket, each deck loaded
#                                     hidden and stored as PDF by a small
#                                     python3-uno client (as unoserver does)
#   warm office, load and render      the same office loading each deck and
#                                     rendering its slides as 800 x 600 BMPs:
#                                     the office's own share of our work, the
#                                     floor for slidepress --jobs 1
# The warm-office runs include the office's start, as ours do.
# Slides are counted from the pages of the documents each run wrote.
#
# Usage: scripts/bench-convert.sh [deck ...]      (default: 8 decks of the corpus)
# Environment: PRESSMARK_BUILD_DIR (default <repository>/build),
#   PRESSMARK_CLASSES_REG (default <build>/classes.reg),
#   PRESSMARK_CORPUS_DIR (default <repository>/../shared/corpus),
#   BENCH_CLI_ARGS extra options for slidepress-cli (default: -f pdf -p A4 -c jpeg),
#   BENCH_RUNS runs per command, the best is kept (default 3).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli_args=${BENCH_CLI_ARGS:--f pdf -p A4 -c jpeg}
# shellcheck source=bench-lib.sh
source "$here/scripts/bench-lib.sh"

[[ -x $cli ]] || { echo "bench-convert: no $cli (build the slidepress-cli target)" >&2; exit 1; }
[[ -f $PRESSMARK_CLASSES_REG ]] || { echo "bench-convert: no registry $PRESSMARK_CLASSES_REG" >&2; exit 1; }
command -v soffice >/dev/null || { echo "bench-convert: soffice not found" >&2; exit 1; }

if (($#)); then
    decks=("$@")
else
    decks=("${small_corpus_decks[@]}")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-convert-XXXXXX")
trap 'rm -rf "$work"' EXIT
make_soffice_profiles "$work" "${decks[0]}"

# Each command runs BENCH_RUNS times (default 3) into a fresh folder; the
# best time counts.
runs=${BENCH_RUNS:-3}
declare -A seconds slides
labels=()
run() {  # run <label> <output folder> <command...>
    local label=$1
    out=$2  # for empty_output, untimed before each run
    shift 2
    labels+=("$label")
    seconds[$label]=$(best_seconds "$runs" empty_output "$@")
    slides[$label]=$(pdf_pages "$out")
}
empty_output() { rm -rf "$out" && mkdir -p "$out"; }

echo "bench-convert: ${#decks[@]} decks, $(nproc) cores, best of $runs runs"
for jobs in auto 1 2; do
    # shellcheck disable=SC2086  # cli_args is a list of options
    run "slidepress --jobs $jobs" "$work/jobs-$jobs" \
        "$cli" $cli_args --no-progress-bar -j "$jobs" -o "$work/jobs-$jobs" "${decks[@]}"
done
for kind in headless desktop; do
    run "soffice per deck, $kind" "$work/each-$kind" soffice_pdf_each "$kind" "$work/each-$kind" "${decks[@]}"
    run "soffice all decks, $kind" "$work/all-$kind" soffice_pdf "$kind" "$work/all-$kind" "${decks[@]}"
done

# One office started for the run (timed with it), then the client.
warm_office() {  # warm_office <pdf|render> <output folder> <deck...>
    local mode=$1 output=$2 port office status=0
    shift 2
    port=$((20000 + RANDOM % 20000))
    # The desktop profile: it skips the self-tests a headless-only profile
    # repeats on every start, as our own offices' profiles do.
    rm -rf "$work/profile-warm" && cp -a "$work/profile-desktop" "$work/profile-warm"
    "$lo_program/soffice.bin" --headless --invisible --norestore --nologo --nodefault --nolockcheck \
        "-env:UserInstallation=file://$work/profile-warm" "--accept=socket,host=127.0.0.1,port=$port;urp;" \
        >/dev/null 2>&1 &
    office=$!
    /usr/bin/python3 "$here/scripts/bench-warm-office.py" "$port" "$mode" "$output" "$@" >"$output.slides" || status=$?
    kill "$office" 2>/dev/null
    wait "$office" 2>/dev/null || true
    return $status
}
lo_program=$(dirname "$(readlink -f "$(command -v soffice)")")
if /usr/bin/python3 -c 'import uno' 2>/dev/null; then
    run "warm office, PDF" "$work/warm-pdf" warm_office pdf "$work/warm-pdf" "${decks[@]}"
    labels+=("warm office, load and render")
    out=$work/warm-render
    seconds["warm office, load and render"]=$(best_seconds "$runs" empty_output \
        warm_office render "$work/warm-render" "${decks[@]}")
    slides["warm office, load and render"]=$(cat "$work/warm-render.slides")
else
    echo "bench-convert: no python3-uno for /usr/bin/python3; the warm-office runs are left out" >&2
fi

printf '%-30s %8s %8s %10s\n' "run" "slides" "seconds" "slides/s"
for label in "${labels[@]}"; do
    printf '%-30s %8s %8s %10s\n' "$label" "${slides[$label]}" "${seconds[$label]}" \
        "$(awk -v s="${slides[$label]}" -v t="${seconds[$label]}" 'BEGIN {printf "%.2f", (t > 0 ? s / t : 0)}')"
done
ratio() {  # how many times faster the first run is than the second (by slides per second)
    awk -v s1="${slides[$1]}" -v t1="${seconds[$1]}" -v s2="${slides[$2]}" -v t2="${seconds[$2]}" \
        'BEGIN {if (t1 > 0 && t2 > 0 && s2 > 0) printf "%.2f", (s1 / t1) / (s2 / t2); else print "n/a"}'
}
for jobs in auto 1; do
    for peer in "soffice per deck, headless" "soffice all decks, headless" \
                "soffice per deck, desktop" "soffice all decks, desktop"; do
        printf 'slidepress --jobs %-4s vs %-28s x%s\n' "$jobs" "$peer" "$(ratio "slidepress --jobs $jobs" "$peer")"
    done
done
echo "slidepress --jobs 2 vs --jobs 1:                   x$(ratio "slidepress --jobs 2" "slidepress --jobs 1")"
if [[ -n ${seconds["warm office, load and render"]:-} ]]; then
    for peer in "warm office, PDF" "warm office, load and render"; do
        printf 'slidepress --jobs 1    vs %-28s x%s\n' "$peer" "$(ratio "slidepress --jobs 1" "$peer")"
    done
    echo "slidepress --jobs 1 takes $(awk -v a="${seconds["slidepress --jobs 1"]}" \
        -v b="${seconds["warm office, load and render"]}" 'BEGIN {printf "%.2f", a / b}') times the office's own" \
        "time to load and render the same decks"
fi
