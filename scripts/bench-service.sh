#!/usr/bin/env bash
# A bounded load test of the conversion service on the loopback, beside a
# command-line batch of the same decks with the same number of offices:
#   slidepress-cli serve --jobs OFFICES --queue CONCURRENCY, then REQUESTS
#   POST /convert requests, CONCURRENCY at a time (one curl with --parallel,
#   so that starting a client process per request does not take the two
#   cores from the service; BENCH_CLIENT=processes starts one curl per
#   request under xargs -P instead);
#   slidepress-cli --jobs OFFICES over the same decks as one batch.
# Prints the answers by status (every request must be answered 200, or 429
# when the queue was full), p50/p95 latency, throughput of both, and the
# service's throughput as a share of the batch's.
#
# Usage: scripts/bench-service.sh [requests] [concurrency] [offices]   (default 200 8 2)
# Decks: the build's generated test decks (build/test-decks, made by the
# test fixture or testsupport/decks/make_test_decks.py), else the corpus's
# small decks. Environment: PRESSMARK_BUILD_DIR, PRESSMARK_CLASSES_REG,
# PRESSMARK_CORPUS_DIR, BENCH_DECKS (decks separated by blanks).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/bench-lib.sh"
requests=${1:-200} concurrency=${2:-8} offices=${3:-2}

if [[ -n ${BENCH_DECKS:-} ]]; then
    read -r -a decks <<<"$BENCH_DECKS"
elif [[ -e $build/test-decks/text.ppt ]]; then
    decks=()
    for name in text.ppt text.pps a4.odp wide.ppsx portrait.ppt pictures.pptx; do
        decks+=("$build/test-decks/$name")
    done
else
    decks=("${small_corpus_decks[@]}")
fi
for deck in "${decks[@]}"; do [[ -r $deck ]] || { echo "bench-service: no deck $deck" >&2; exit 1; }; done

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-service.XXXXXX")
server=""
cleanup() {
    [[ -n $server ]] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The requests' decks, in order: the decks repeated.
for ((i = 0; i < requests; i++)); do echo "${decks[i % ${#decks[@]}]}"; done >"$work/requests.txt"

"$cli" serve --listen 127.0.0.1:0 --jobs "$offices" --queue "$concurrency" 2>"$work/service.log" &
server=$!
port=""
for _ in $(seq 1 600); do
    port=$(grep -o '"listening":"127.0.0.1:[0-9]*"' "$work/service.log" | grep -o '[0-9]*"$' | tr -d '"' || true)
    [[ -n $port ]] && curl -fsS "http://127.0.0.1:$port/ready" >/dev/null 2>&1 && break
    sleep 0.1
done
[[ -n $port ]] || { echo "bench-service: the service did not start" >&2; cat "$work/service.log" >&2; exit 1; }

# Each line: status, seconds.
if [[ ${BENCH_CLIENT:-parallel} == processes ]]; then
    convert_one() {
        curl -sS -o /dev/null -w '%{http_code} %{time_total}\n' -F "deck=@$1" "http://127.0.0.1:$2/convert" ||
            echo "000 0"
    }
    export -f convert_one
    start=$(now)
    xargs -a "$work/requests.txt" -d '\n' -P "$concurrency" -I{} bash -c 'convert_one "$1" "$2"' _ {} "$port" \
        >"$work/answers.txt"
else
    # One transfer per request in a curl config file, "next" between them.
    separator=""
    while IFS= read -r deck; do
        printf '%surl = "http://127.0.0.1:%s/convert"\nform = "deck=@%s"\noutput = "/dev/null"\n' \
            "$separator" "$port" "$deck"
        printf 'write-out = "%%{http_code} %%{time_total}\\n"\n'
        separator=$'next\n'
    done <"$work/requests.txt" >"$work/curl.conf"
    start=$(now)
    curl -sS --no-progress-meter --parallel --parallel-max "$concurrency" -K "$work/curl.conf" >"$work/answers.txt" || true
fi
service_seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.2f", b - a}')
kill -TERM "$server"
wait "$server" && service_exit=0 || service_exit=$?
server=""

# The same decks as one batch, as many offices.
start=$(now)
"$cli" --list "$work/requests.txt" --jobs "$offices" -o "$work/batch" -q >/dev/null 2>&1 || true
batch_seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.2f", b - a}')
batch_documents=$(ls "$work/batch"/*.pdf 2>/dev/null | wc -l)

answered=$(wc -l <"$work/answers.txt")
ok=$(awk '$1 == 200' "$work/answers.txt" | wc -l)
echo "service: $requests requests, $concurrency at a time, $offices offices: answered $answered"
awk '{n[$1]++} END {for (s in n) printf "  status %s: %d\n", s, n[s]}' "$work/answers.txt" | sort
awk '$1 == 200 {print $2}' "$work/answers.txt" | sort -n | awk '
    {t[NR] = $1} END {
        if (NR == 0) exit
        p50 = t[int((NR - 1) * 0.50) + 1]; p95 = t[int((NR - 1) * 0.95) + 1]
        printf "  latency of the converted: p50 %.2f s, p95 %.2f s, max %.2f s\n", p50, p95, t[NR]}'
echo "  service wall time $service_seconds s, $(awk -v n="$ok" -v s="$service_seconds" 'BEGIN {printf "%.2f", n / s}') decks/s; exit status after SIGTERM: $service_exit"
echo "batch: $batch_documents documents in $batch_seconds s, $(awk -v n="$batch_documents" -v s="$batch_seconds" 'BEGIN {printf "%.2f", n / s}') decks/s"
awk -v ok="$ok" -v ss="$service_seconds" -v bd="$batch_documents" -v bs="$batch_seconds" \
    'BEGIN {printf "service throughput / batch throughput: %.2f\n", (ok / ss) / (bd / bs)}'
bad=$(awk '$1 != 200 && $1 != 429' "$work/answers.txt" | wc -l)
[[ $answered -eq $requests && $bad -eq 0 ]] || { echo "bench-service: requests lost or failed" >&2; exit 1; }
