#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 60 per target) from its seed folder (<name>_seeds beside
# the fuzzer's source), then prints a table of runs, runs per second and
# findings per target.
#
#   scripts/fuzz.sh [seconds per target] [target ...]
#   PRESSMARK_FUZZ_SANITIZE=OFF scripts/fuzz.sh 600   # a faster build without
#                                                     # address/UB sanitizers
#
# A finding (crash, sanitizer report, failed check) is saved in the build
# folder and ends the script with status 1 after its log is shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
sanitize=${PRESSMARK_FUZZ_SANITIZE:-ON}
build="$root/build-fuzz"
[ "$sanitize" = ON ] || build="$root/build-fuzz-fast"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPRESSMARK_FUZZ=ON -DPRESSMARK_SANITIZE="$sanitize" -DPRESSMARK_BUILD_TESTS=OFF \
  -DPRESSMARK_BUILD_BENCHMARKS=OFF -DPRESSMARK_BUILD_PLATFORM=ON -DPRESSMARK_BUILD_CONTROL=OFF \
  -DPRESSMARK_BUILD_OFFICE=OFF -DPRESSMARK_BUILD_APP=OFF -DPRESSMARK_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target pressmark_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for fuzzer in "$build"/fuzz-bin/*_fuzzer; do targets+=("$(basename "$fuzzer")"); done
fi
summary=()
status=0
for name in "${targets[@]}"; do
  fuzzer="$build/fuzz-bin/$name"
  seeds=$(find "$root" -path "$root/build*" -prune -o -type d -name "${name%_fuzzer}_seeds" -print | head -n 1)
  corpus="$build/corpus-$name"
  log="$build/$name.log"
  mkdir -p "$corpus"
  echo "fuzzing $name for ${seconds}s (seeds: ${seeds#$root/})"
  if ! "$fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/$name-" "$corpus" ${seeds:+"$seeds"} >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $name found a failing input (saved as $build/$name-*, log $log)" >&2
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  findings=$(find "$build" -maxdepth 1 \( -name "$name-crash-*" -o -name "$name-leak-*" -o -name "$name-timeout-*" \
    -o -name "$name-oom-*" \) | wc -l)
  summary+=("$(printf '%-24s %12s runs %8s runs/s %3s findings' "$name" "${runs:-?}" "${took:-?}" "$findings")")
done
echo
echo "fuzz campaign, ${seconds}s per target, sanitizers $sanitize:"
printf '  %s\n' "${summary[@]}"
exit $status
