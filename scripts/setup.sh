#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config clang libclang-rt-14-dev file dpkg-dev
  # the one source format (scripts/format.sh)
  clang-format
  # the package check reads the debug-symbol package with it
  gdb
  # libraries we link
  libjpeg62-turbo-dev libx11-dev qt6-base-dev qt6-base-dev-tools libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev libtiff-dev libpng-dev
  # Flate pages (libdeflate), and zlib for the benchmark that chose it
  libdeflate-dev zlib1g-dev
  # the slides' text, links and titles, read from the office's own PDF export
  libpoppler-cpp-dev libqpdf-dev
  # the presentation application and its SDK
  libreoffice-impress libreoffice-dev libreoffice-dev-common
  # independent readers used by the tests, and a virtual display
  qpdf poppler-utils mupdf-tools ghostscript libtiff-tools imagemagick xvfb xauth
  fonts-dejavu-core
  # the test decks' generator (the office's Python bridge), and a font for
  # Chinese, Japanese and Korean slides
  python3-uno fonts-droid-fallback
  # the manual page of the command line, made from its --help; completion
  help2man man-db bash-completion
  # the conversion service's HTTP server, and the client its tests and load script use
  libcpp-httplib-dev curl
  # packs the .pptx decks the tests write for untrusted-deck cases
  zip
  # peers the document benchmark script compares against, and its timer
  img2pdf time
  # the compression benchmark's palette peer, and the independent similarity
  # check of automatically compressed pages
  pngquant python3-numpy python3-skimage
  # the container image's build and smoke test (scripts/container-check.sh):
  # podman with runc and its network, and mmdebstrap for a base image made
  # from the Debian archive where no registry can be reached
  podman runc netavark aardvark-dns mmdebstrap
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
