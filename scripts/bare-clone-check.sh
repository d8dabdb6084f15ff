#!/usr/bin/env bash
# Proves that the repository stands on its own: clones its committed state
# into an empty folder (nothing beside it, so no ../shared/corpus), runs the
# README's test command there through the full build's tests as a user
# would (CI and PRESSMARK_CORPUS_DIR unset), and checks that it passed and
# that the only tests not run are the corpus tests, skipped.
#   scripts/bare-clone-check.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/pressmark-bare-clone.XXXXXX)
trap 'rm -rf "$work"' EXIT

git clone -q "$root" "$work/pressmark"
echo "bare-clone-check: README test command in $work/pressmark (full build and tests)"
status=0
(cd "$work/pressmark" &&
  env -u CI -u PRESSMARK_CORPUS_DIR -u PRESSMARK_CLASSES_REG PRESSMARK_TEST_STAGES=full ./scripts/test.sh) \
  >"$work/test.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -60 "$work/test.log"
  echo "bare-clone-check: FAILED: the test command exited with $status"
  exit 1
fi

# ctest lists what it did not run as "<number> - <name> (Skipped)".
not_run=$(sed -n '/The following tests did not run:/,/^$/p' "$work/test.log" | grep -E '^\s+[0-9]+ - ' || true)
# Corpus suites are named <Something>Corpus.<Case>.
others=$(grep -vE ' - [A-Za-z]*Corpus\.[A-Za-z]+ \(Skipped\)$' <<<"$not_run" | grep . || true)
corpus=$(grep -cE ' - [A-Za-z]*Corpus\.[A-Za-z]+ \(Skipped\)$' <<<"$not_run" || true)
if [ -n "$others" ]; then
  echo "$others"
  echo "bare-clone-check: FAILED: tests other than the corpus tests did not run"
  exit 1
fi
if [ "$corpus" -eq 0 ]; then
  echo "bare-clone-check: FAILED: the corpus tests were not reported as skipped"
  exit 1
fi
grep -m1 -E 'tests passed' "$work/test.log"
echo "bare-clone-check: PASS (only the $corpus corpus tests skipped)"
