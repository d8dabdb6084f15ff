#!/usr/bin/env bash
# Builds the container image of deploy/Containerfile from this tree's own
# .deb and tries it: one batch conversion and one request to the service,
# both inside the container. Uses the tools Debian ships: podman (or buildah
# to build), and mmdebstrap to make the Debian 12 base from the archive when
# no registry gives one. Prints why and exits 77 (a skip for CTest) when this
# machine cannot build or run images; exits 1 when a step fails.
# CTest runs it only in a build configured with -DPRESSMARK_CONTAINER_CHECK=ON:
# it takes minutes (a root file system from the archive, the office in the image).
#   scripts/container-check.sh [IMAGE-TAG]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tag=${1:-localhost/slidepress:check}
base=docker.io/library/debian:12-slim
work=$(mktemp -d "${TMPDIR:-/tmp}/container-check.XXXXXX")
container=""
cleanup() {
  [ -n "$container" ] && podman rm -f "$container" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
skip() { echo "container-check: SKIPPED: $*"; exit 77; }
fail() { echo "container-check: FAIL: $*"; exit 1; }

command -v podman >/dev/null || skip "podman is not installed (apt-get install podman; buildah alone builds but cannot run the smoke test)"
podman info >/dev/null 2>"$work/info.err" ||
  skip "podman cannot run here: $(tail -n 1 "$work/info.err")"

# The base: from the registry, else from the Debian archive.
if ! podman image exists "$base" && ! podman pull -q "$base" >/dev/null 2>"$work/pull.err"; then
  echo "container-check: no $base from a registry ($(tail -n 1 "$work/pull.err")); making it with mmdebstrap"
  command -v mmdebstrap >/dev/null || skip "no base image and mmdebstrap is not installed"
  base=localhost/debian:12-slim
  if ! podman image exists "$base"; then
    mmdebstrap --variant=minbase --include=ca-certificates bookworm "$work/rootfs.tar" \
      >"$work/mmdebstrap.log" 2>&1 || skip "mmdebstrap failed: $(tail -n 2 "$work/mmdebstrap.log")"
    podman import "$work/rootfs.tar" "$base" >/dev/null || fail "podman import of the root file system"
  fi
fi

# A container must be able to run here. A sandboxed machine may refuse
# podman's default limits, which lie above its own ("setrlimit
# RLIMIT_NOFILE: Operation not permitted"), and crun refuses a hybrid
# cgroup v1 hierarchy: then runc with the machine's own open-file limit.
run_opts=()
if ! podman run --rm "$base" true >/dev/null 2>"$work/run.err"; then
  files=$(ulimit -Hn)
  [ "$files" = unlimited ] && files=65536
  run_opts=(--runtime runc --ulimit "nofile=$files:$files" --ulimit nproc=4096:4096)
  podman run --rm "${run_opts[@]}" "$base" true >/dev/null 2>>"$work/run.err" ||
    skip "podman cannot run a container here: $(tail -n 1 "$work/run.err")"
  echo "container-check: containers run here only with ${run_opts[*]}"
fi

# The project's own package (cpack needs the whole tree built).
build=${PRESSMARK_BUILD_DIR:-$root/build}
deb=$(ls "$build"/pressmark_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  (cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || fail "cpack: $(tail -n 3 "$work/cpack.log")"
  deb=$(ls "$build"/pressmark_*.deb | head -n 1)
fi
cp "$deb" "$work/"
started=$SECONDS
podman build -q "${run_opts[@]}" --build-arg "BASE=$base" -f "$root/deploy/Containerfile" -t "$tag" "$work" >"$work/build.log" 2>&1 ||
  fail "podman build: $(tail -n 5 "$work/build.log")"
echo "container-check: built $tag in $((SECONDS - started)) s, $(podman image inspect -f '{{.Size}}' "$tag") bytes"

# A deck for the smoke test: the sample of the tree.
# The image's user is not root: it must reach the deck and write the documents.
chmod 755 "$work"
mkdir -m 777 "$work/out"
cp "$root/samples/pressmark-tour.odp" "$work/"
podman run --rm "${run_opts[@]}" -v "$work:/work:z" "$tag" /work/pressmark-tour.odp -o /work/out --no-progress-bar ||
  fail "the batch conversion in the container"
pages=$(pdfinfo "$work/out/pressmark-tour.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
[ "${pages:-0}" -gt 0 ] || fail "no document from the batch conversion"
echo "container-check: PASS batch: pressmark-tour.pdf, $pages pages"

port=$((20000 + RANDOM % 20000))
container=$(podman run -d "${run_opts[@]}" -p "127.0.0.1:$port:8080" "$tag" serve --listen 0.0.0.0:8080 --jobs 1) ||
  fail "starting the service"
for _ in $(seq 1 120); do
  curl -fsS "http://127.0.0.1:$port/ready" >/dev/null 2>&1 && break
  sleep 1
done
status=$(curl -sS -o "$work/served.pdf" -w '%{http_code}' -F "deck=@$root/samples/pressmark-tour.odp" \
  "http://127.0.0.1:$port/convert")
[ "$status" = 200 ] && pdfinfo "$work/served.pdf" >/dev/null 2>&1 || fail "the service answered $status"
podman stop -t 30 "$container" >/dev/null
exit_code=$(podman inspect -f '{{.State.ExitCode}}' "$container")
[ "$exit_code" = 0 ] || fail "the service exited $exit_code after SIGTERM"
echo "container-check: PASS service: /convert answered a PDF, SIGTERM gave exit 0"
