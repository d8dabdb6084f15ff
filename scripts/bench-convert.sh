#!/usr/bin/env bash
# Converts a batch of real decks end to end and reports slides per second,
# side by side in the same run with LibreOffice's own ways of doing it given
# the same decks:
#   slidepress --jobs auto            the default: N offices, N = what the
#                                     command line picks here (processors,
#                                     bounded by free memory), at most one per deck
#   slidepress --jobs 1               all decks, one at a time, one office
#   ... --text off                    both again without the text layer: the
#                                     office then does no more than load and
#                                     render, as the last command below does
#   soffice all decks, desktop        one `soffice --convert-to pdf` for all
#                                     decks with a warmed profile
#   soffice all decks, headless       the same with a headless-only profile
#                                     (see bench-lib.sh): what a server pays
#   warm offices, PDF                 N offices on sockets, as many as ours,
#                                     in parallel, each loading its share of
#                                     the decks (split by size) hidden and
#                                     storing PDF through a small python3-uno
#                                     client (as unoserver does)
#   warm office, load and render      one office loading each deck and
#                                     rendering its slides as 800 x 600 BMPs:
#                                     the office's own share of our work, the
#                                     floor for slidepress --jobs 1
# The warm-office runs include their offices' start and end, as ours do.
# Runs alternate between the commands (A B C ... A B C ...), so that a busy
# spell of a shared machine falls on all of them alike, and each command's
# median time counts. Slides are counted from the pages of the documents the
# last run wrote.
#
# Usage: scripts/bench-convert.sh [deck ...]      (default: 8 decks of the corpus)
# Environment: PRESSMARK_BUILD_DIR (default <repository>/build),
#   PRESSMARK_CLASSES_REG (default <build>/classes.reg),
#   PRESSMARK_CORPUS_DIR (default <repository>/../shared/corpus),
#   BENCH_CLI_ARGS extra options for slidepress-cli (default: -f pdf -p A4 -c jpeg),
#   BENCH_RUNS runs per command, the median is kept (default 5).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli_args=${BENCH_CLI_ARGS:--f pdf -p A4 -c jpeg}
runs=${BENCH_RUNS:-5}
# shellcheck source=bench-lib.sh
source "$here/scripts/bench-lib.sh"

[[ -x $cli ]] || {
    echo "bench-convert: slidepress-cli is not built: no $cli (build the slidepress-cli target," \
        "or point PRESSMARK_BUILD_DIR at a build that has it)" >&2
    exit 1
}
[[ -f $PRESSMARK_CLASSES_REG ]] || { echo "bench-convert: no registry $PRESSMARK_CLASSES_REG" >&2; exit 1; }
command -v soffice >/dev/null || { echo "bench-convert: soffice not found" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench-convert: BENCH_RUNS must be a positive number, not '$runs'" >&2; exit 1; }

if (($#)); then
    decks=("$@")
else
    decks=("${small_corpus_decks[@]}")
fi
for deck in "${decks[@]}"; do
    [[ -f $deck ]] || { echo "bench-convert: no deck $deck" >&2; exit 1; }
done
warm=1
/usr/bin/python3 -c 'import uno' 2>/dev/null || {
    warm=0
    echo "bench-convert: no python3-uno for /usr/bin/python3; the warm-office runs are left out" >&2
}

# The offices `--jobs auto` starts here, as AutomaticWorkerCount picks them
# (usable processors, no more than free memory holds at 512 MiB each), and
# no more than the decks: a deck's helpers only start for long decks, so
# with few short decks the decks bound the offices that do work.
offices=$(nproc)
memory=$(awk '/^MemAvailable:/ {print int($2 * 1024 / (512 * 1048576))}' /proc/meminfo)
if ((${memory:-0} > 0 && memory < offices)); then offices=$memory; fi
if ((offices > ${#decks[@]})); then offices=${#decks[@]}; fi
if ((offices > 64)); then offices=64; fi
if ((offices < 1)); then offices=1; fi

# Each timed command runs as its own process group (job control), so that an
# interrupt ends everything it started: soffice's launcher and office, the
# warm offices and their clients; slidepress-cli ends its own offices on
# SIGTERM.
set -m
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-convert-XXXXXX")
current=""  # process group of the command being timed
end_current() {
    local i
    [[ -n $current ]] || return 0
    kill -TERM -- "-$current" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
        kill -0 -- "-$current" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$current" 2>/dev/null || true
    wait "$current" 2>/dev/null || true
    current=""
}
cleanup() {
    end_current 2>/dev/null  # not bash's note that the job was terminated
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

make_soffice_profiles "$work" "${decks[0]}"
# The warm offices get copies of the desktop profile, made before any timing:
# it skips the self-tests a headless-only profile repeats on every start, as
# our own offices' profiles do.
for ((i = 0; i < offices; i++)); do cp -a "$work/profile-desktop" "$work/profile-warm-$i"; done

# The warm offices' shares: largest deck first to the office with the fewest
# bytes so far, so that they finish about together.
declare -a share_of  # deck index -> office
declare -a bytes_of  # office -> bytes given so far
for ((i = 0; i < offices; i++)); do bytes_of[i]=0; done
while read -r size index; do
    best=0
    for ((i = 1; i < offices; i++)); do
        if ((bytes_of[i] < bytes_of[best])); then best=$i; fi
    done
    share_of[index]=$best
    bytes_of[best]=$((bytes_of[best] + size))
done < <(for i in "${!decks[@]}"; do echo "$(stat -c %s "${decks[i]}") $i"; done | sort -rn)

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# warm_office <pdf|render> <office> <output folder> <deck...>: starts an
# office, has the client convert the decks on it, ends the office.
warm_office() {
    local mode=$1 index=$2 output=$3 port office status=0 i
    shift 3
    port=$(free_port)
    "$lo_program/soffice.bin" --headless --invisible --norestore --nologo --nodefault --nolockcheck \
        "-env:UserInstallation=file://$work/profile-warm-$index" "--accept=socket,host=127.0.0.1,port=$port;urp;" \
        >/dev/null 2>&1 &
    office=$!
    /usr/bin/python3 "$here/scripts/bench-warm-office.py" "$port" "$mode" "$output" "$@" \
        >"$output.slides-$index" || status=$?
    # The client asked the office to end; give it the time a clean end takes.
    for ((i = 0; i < 100; i++)); do
        kill -0 "$office" 2>/dev/null || break
        sleep 0.05
    done
    kill "$office" 2>/dev/null || true
    wait "$office" 2>/dev/null || true
    return $status
}

# warm_offices <output folder>: the N offices in parallel, each on its share.
warm_offices() {
    local output=$1 index d status=0 pids=() pid share
    for ((index = 0; index < offices; index++)); do
        share=()
        for d in "${!decks[@]}"; do
            if ((share_of[d] == index)); then share+=("${decks[d]}"); fi
        done
        if ((${#share[@]} == 0)); then continue; fi
        warm_office pdf "$index" "$output" "${share[@]}" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
    return $status
}

# convert <key> <output folder>: one run of a command.
convert() {
    local out=$2
    # shellcheck disable=SC2086  # cli_args is a list of options
    case $1 in
        auto | 1) "$cli" $cli_args --no-progress-bar -j "$1" -o "$out" "${decks[@]}" ;;
        auto-notext | 1-notext)
            "$cli" $cli_args --no-progress-bar --text off -j "${1%-notext}" -o "$out" "${decks[@]}" ;;
        desktop | headless) soffice_pdf "$1" "$out" "${decks[@]}" ;;
        warm-pdf) warm_offices "$out" ;;
        warm-render) warm_office render 0 "$out" "${decks[@]}" ;;
    esac
}

keys=(auto 1 auto-notext 1-notext desktop headless)
((warm)) && keys+=(warm-pdf warm-render)
declare -A label=(
    [auto]="slidepress --jobs auto"
    [1]="slidepress --jobs 1"
    [auto-notext]="slidepress --jobs auto --text off"
    [1-notext]="slidepress --jobs 1 --text off"
    [desktop]="soffice all decks, desktop"
    [headless]="soffice all decks, headless"
    [warm-pdf]="warm offices, PDF"
    [warm-render]="warm office, load and render"
)
declare -A offices_of=([auto]=$offices [1]=1 [auto-notext]=$offices [1-notext]=1 [desktop]=1 [headless]=1 [warm-pdf]=$offices [warm-render]=1)
lo_program=$(dirname "$(readlink -f "$(command -v soffice)")")

echo "bench-convert: ${#decks[@]} decks, $(nproc) processors, $offices offices for --jobs auto," \
    "$runs runs each, alternating, median kept; load at start:$(uptime | sed 's/.*load average://')"
declare -A times  # key -> the run times, space separated
for ((r = 1; r <= runs; r++)); do
    for key in "${keys[@]}"; do
        out=$work/out-$key
        rm -rf "$out" "$out".slides-* && mkdir -p "$out"
        start=$(now)
        status=0
        convert "$key" "$out" >/dev/null 2>&1 &
        current=$!
        wait "$current" || status=$?
        current=""
        took=$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.2f", b - a}')
        ((status == 0)) || echo "bench-convert: ${label[$key]} (run $r) exited $status" >&2
        times[$key]+="$took "
    done
    echo "bench-convert: round $r of $runs done; load:$(uptime | sed 's/.*load average://')" >&2
done

declare -A seconds slides
for key in "${keys[@]}"; do
    # shellcheck disable=SC2086  # the run times, one per word
    seconds[$key]=$(median_of ${times[$key]})
    if [[ $key == warm-render ]]; then
        slides[$key]=$(cat "$work/out-$key".slides-* | awk '{n += $1} END {print n + 0}')
    else
        slides[$key]=$(pdf_pages "$work/out-$key")
    fi
done

printf '%-34s %7s %6s %8s %10s   %s\n' "run" "offices" "slides" "seconds" "slides/s" "all runs (s)"
for key in "${keys[@]}"; do
    printf '%-34s %7s %6s %8s %10s   %s\n' "${label[$key]}" "${offices_of[$key]}" "${slides[$key]}" \
        "${seconds[$key]}" \
        "$(awk -v s="${slides[$key]}" -v t="${seconds[$key]}" 'BEGIN {printf "%.2f", (t > 0 ? s / t : 0)}')" \
        "${times[$key]% }"
done

# The ratios are of times for the same decks; a run that wrote fewer slides
# than another (a deck it failed) makes its ratio meaningless, so say so.
ratio() {  # ratio <key> <key>: the first time over the second
    local a=$1 b=$2
    [[ -n ${seconds[$a]:-} && -n ${seconds[$b]:-} ]] || { echo "n/a"; return; }
    awk -v t1="${seconds[$a]}" -v t2="${seconds[$b]}" -v s1="${slides[$a]}" -v s2="${slides[$b]}" \
        'BEGIN {if (t2 > 0) printf "%.2f%s", t1 / t2, (s1 != s2 ? " (slides differ: " s1 " vs " s2 ")" : ""); else print "n/a"}'
}
verdict() {  # verdict <ratio> <at-most|at-least> <target>
    awk -v r="${1%% *}" -v how="$2" -v t="$3" \
        'BEGIN {if (r == "n/a") print "-"; else if (how == "at-most") print (r <= t ? "met" : "MISSED"); else print (r >= t ? "met" : "MISSED")}'
}
echo
echo "slidepress --jobs auto vs --jobs 1: $(ratio 1 auto) times as fast"
echo "the text layer's cost: $(ratio auto auto-notext) times the time at --jobs auto, $(ratio 1 1-notext) at --jobs 1"
printf '%-62s %-8s %-10s %s\n' "ratio" "value" "target" "verdict"
row() {  # row <text> <key> <key> <at-most|at-least> <target>
    local value
    value=$(ratio "$2" "$3")
    printf '%-62s %-8s %-10s %s\n' "$1" "$value" "$([[ $4 == at-most ]] && echo "<=" || echo ">=") $5" \
        "$(verdict "$value" "$4" "$5")"
}
row "(1) slidepress --jobs 1 / warm office, load and render" 1 warm-render at-most 1.1
# The same with no text layer: the office's work is then exactly the peer's,
# so this is what our own part of a run costs on top of it.
row "(1) ... with --text off" 1-notext warm-render at-most 1.1
row "(2) warm offices, PDF ($offices) / slidepress --jobs auto" warm-pdf auto at-least 1.2
row "(3) soffice all decks, desktop / slidepress --jobs auto" desktop auto at-least 1.6
