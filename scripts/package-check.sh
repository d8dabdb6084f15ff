#!/usr/bin/env bash
# Proves that the Debian package starts on a clean machine and converts a
# deck for a user other than the one who installed it:
#   1. builds a RelWithDebInfo tree in build-package/ and makes the .deb and
#      its debug-symbol package with CPack; the .deb's programs and modules
#      must be stripped, and gdb must find their symbols through the
#      -dbgsym package (unpacked in a scratch root),
#   2. installs it with apt-get (as root: meant for CI's disposable machine),
#   3. as an unprivileged user with a clean environment and no registry of
#      its own, converts a two-slide deck with slidepress-cli and starts the
#      slidepress window for a few seconds,
#   4. removes the package and checks that the machine's class registry no
#      longer names the modules.
# Prints PASS/FAIL lines; exits non-zero when any step fails.
#   scripts/package-check.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-package
decks=$build/test-decks
deck=$decks/text.ppt
user=pressmark-check
machine_registry=/var/lib/pressmark/classes.reg
# The text of the registrations: the control's CLSID, the application's
# ProgID and the module folder.
registration_pattern='3F7A2C91-5B6E-4D08-9A1C-7E2B4D6F8A13|PowerPoint\.Application|/usr/lib/pressmark/'

failures=0
started=$SECONDS
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() {
  fail "$*"
  echo "package-check: FAILED after $((SECONDS - started)) s"
  exit 1
}

[ "$(id -u)" -eq 0 ] || die "package-check must run as root (it installs the package with apt-get)"
mkdir -p "$build"
# A two-slide deck made by the project's own generator (not the corpus: the
# check must run on a bare clone too).
/usr/bin/python3 "$root/testsupport/decks/make_test_decks.py" "$decks" >/dev/null ||
  die "the test decks could not be made"
[ -r "$deck" ] || die "the deck $deck is missing"

# ---- 1. build and package --------------------------------------------------------------------
log=$build/package-check.log
mkdir -p "$build"
: >"$log"
echo "package-check: building a RelWithDebInfo tree in $build (log: $log)"
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPRESSMARK_BUILD_PLATFORM=ON -DPRESSMARK_BUILD_CONTROL=ON -DPRESSMARK_BUILD_OFFICE=ON \
      -DPRESSMARK_BUILD_APP=ON -DPRESSMARK_BUILD_GUI=ON \
      -DPRESSMARK_BUILD_TESTS=OFF -DPRESSMARK_BUILD_BENCHMARKS=OFF -DPRESSMARK_SANITIZE=OFF >>"$log" 2>&1 ||
   ! cmake --build "$build" -j "$(nproc)" >>"$log" 2>&1; then
  tail -30 "$log"
  die "the RelWithDebInfo build"
fi
pass "RelWithDebInfo build ($((SECONDS - started)) s)"

rm -f "$build"/pressmark_*.deb "$build"/pressmark-dbgsym_*.ddeb
if ! (cd "$build" && cpack -G DEB >>"$log" 2>&1); then
  tail -30 "$log"
  die "cpack -G DEB"
fi
debs=("$build"/pressmark_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || die "cpack made no single pressmark_*.deb"
pass "package $(basename "${debs[0]}")"
dbgsyms=("$build"/pressmark-dbgsym_*.ddeb)
[ "${#dbgsyms[@]}" -eq 1 ] && [ -f "${dbgsyms[0]}" ] || die "cpack made no single pressmark-dbgsym_*.ddeb"
pass "debug-symbol package $(basename "${dbgsyms[0]}")"

# ---- 1b. stripped binaries, symbols in the debug package -------------------------------------
work=$(mktemp -d /tmp/pressmark-package-check.XXXXXX)
cleanup_work() { [ -n "${work:-}" ] && rm -rf "$work"; }
trap cleanup_work EXIT
echo "package-check: contents of $(basename "${debs[0]}"):"
dpkg-deb -c "${debs[0]}" | awk '{print "  " $3 "  " $6}'
echo "package-check: installed size $(dpkg-deb -f "${debs[0]}" Installed-Size) KiB," \
  "debug symbols $(dpkg-deb -f "${dbgsyms[0]}" Installed-Size) KiB"
scratch=$work/root
dpkg-deb -x "${debs[0]}" "$scratch"
dpkg-deb -x "${dbgsyms[0]}" "$scratch"
unstripped=0
binaries=0
for binary in "$scratch"/usr/bin/* "$scratch"/usr/lib/pressmark/*; do
  description=$(file -b "$binary")
  case $description in
    ELF*) binaries=$((binaries + 1)) ;;
    *) continue ;;
  esac
  case $description in
    *"not stripped"*) unstripped=$((unstripped + 1)); echo "  not stripped: ${binary#"$scratch"}" ;;
  esac
done
if [ "$binaries" -ge 5 ] && [ "$unstripped" -eq 0 ]; then
  pass "the $binaries programs and modules in the package are stripped"
else
  fail "$unstripped of $binaries programs and modules in the package are not stripped"
fi
# gdb looks the stripped program's build ID up under the scratch root's
# /usr/lib/debug, where the -dbgsym package put the debug information: it
# must find a function of ours there, with its source file.
where=$(gdb -nx -batch -ex "set debug-file-directory $scratch/usr/lib/debug" \
  -ex "file $scratch/usr/bin/slidepress-cli" -ex "info line pressmark::RunConversion" 2>&1)
if grep -q 'conversion.cpp' <<<"$where"; then
  pass "gdb finds slidepress-cli's symbols through the debug package: $(head -1 <<<"$where")"
else
  echo "$where"
  fail "gdb does not find slidepress-cli's symbols through the debug package"
fi
bare=$(gdb -nx -batch -ex "set debug-file-directory /nonexistent" \
  -ex "file $scratch/usr/bin/slidepress-cli" -ex "info line pressmark::RunConversion" 2>&1)
if grep -q 'conversion.cpp' <<<"$bare"; then
  fail "slidepress-cli still carries its own debug information"
fi

# ---- 2. install ------------------------------------------------------------------------------
installed=0
cleanup() {
  # A failed run must not leave the package on the machine.
  if [ "$installed" -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y pressmark >>"$log" 2>&1 || true
  fi
  cleanup_work
}
trap cleanup EXIT

if ! (cd "$build" && DEBIAN_FRONTEND=noninteractive apt-get install -y "./$(basename "${debs[0]}")") >>"$log" 2>&1; then
  tail -30 "$log"
  die "apt-get install of the package"
fi
installed=1
pass "apt-get install"
if grep -Eq "$registration_pattern" "$machine_registry" 2>/dev/null; then
  pass "postinst registered the modules in $machine_registry"
else
  fail "postinst left no registration in $machine_registry"
fi

# ---- 3. an unprivileged user -----------------------------------------------------------------
if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/sh "$user" || die "useradd $user"
fi
home=$(getent passwd "$user" | cut -d: -f6)
# The check's own user: no registry of its own, so only the machine's can serve it.
rm -f "$home/.local/share/pressmark/classes.reg" "$home/.local/share/pressmark/classes.reg.lock"

chmod 755 "$work"
install -o "$user" -m 644 "$deck" "$work/text.ppt"
install -d -o "$user" -m 755 "$work/out"
# The user's runtime folder, as a login session would give it; without one
# Qt makes /tmp/runtime-<user> and leaves it there.
install -d -o "$user" -m 700 "$work/runtime"
# A clean environment: nothing of the builder's (PRESSMARK_CLASSES_REG, the
# build tree's paths) reaches the installed program.
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/runtime" "$@"
}

as_user /usr/bin/slidepress-cli "$work/text.ppt" --format pdf --output "$work/out" \
  >"$work/cli.log" 2>&1
cli_status=$?
if [ "$cli_status" -eq 0 ]; then
  pages=$(pdfinfo "$work/out/text.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
  if [ "$pages" = "2" ]; then
    pass "slidepress-cli as $user converted the deck into a 2-page PDF"
  else
    cat "$work/cli.log"
    fail "slidepress-cli as $user: expected a 2-page PDF, pdfinfo says pages=${pages:-none}"
  fi
else
  cat "$work/cli.log"
  fail "slidepress-cli as $user exited with status $cli_status"
fi

# The window program creates its control at start-up and shows a modal error
# box when it cannot, which would keep running too: so besides "still running
# after 8 s" (timeout's 124) the running process must have the installed
# control loaded.
as_user QT_QPA_PLATFORM=offscreen timeout 8 /usr/bin/slidepress >"$work/gui.log" 2>&1 &
gui=$!
control_loaded=0
for _ in 1 2 3 4 5 6; do
  sleep 1
  for pid in $(pgrep -u "$user" -x slidepress); do
    grep -q '/usr/lib/pressmark/Slideport.OCX' "/proc/$pid/maps" 2>/dev/null && control_loaded=1
  done
  [ "$control_loaded" -eq 1 ] && break
done
wait "$gui"
status=$?
if [ "$status" -eq 124 ] && [ "$control_loaded" -eq 1 ]; then
  pass "slidepress as $user started with the installed control and was still running after 8 s"
else
  cat "$work/gui.log"
  fail "slidepress as $user: exit status $status (124 = still running), control loaded: $control_loaded"
fi
if grep -Eq "$registration_pattern" "$home/.local/share/pressmark/classes.reg" 2>/dev/null; then
  fail "$user's own registry holds the modules: the machine's registry was not what served"
fi

# ---- 4. remove -------------------------------------------------------------------------------
if DEBIAN_FRONTEND=noninteractive apt-get remove -y pressmark >>"$log" 2>&1; then
  installed=0
  pass "apt-get remove"
else
  tail -30 "$log"
  fail "apt-get remove"
fi
if grep -Eq "$registration_pattern" "$machine_registry" 2>/dev/null; then
  grep -En "$registration_pattern" "$machine_registry"
  fail "the machine's registry still names the modules after removal"
else
  pass "prerm unregistered the modules from $machine_registry"
fi

if [ "$failures" -eq 0 ]; then
  echo "package-check: PASS ($((SECONDS - started)) s)"
  exit 0
fi
[ "$failures" -eq 1 ] && checks=check || checks=checks
echo "package-check: FAILED, $failures $checks ($((SECONDS - started)) s)"
exit 1
