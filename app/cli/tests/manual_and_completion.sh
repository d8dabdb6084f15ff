#!/usr/bin/env bash
# The manual page renders and lists the options; bash completion offers the
# options from --help and the names an option takes.
#   manual_and_completion.sh PROGRAM MANUAL COMPLETION
set -euo pipefail
program=$1 manual=$2 completion=$3
failures=0
expect() {  # expect WHAT TEXT WORD...
  local what=$1 text=$2
  shift 2
  for word in "$@"; do
    grep -qw -- "$word" <<<"$text" || { echo "FAIL: $what lacks $word"; failures=$((failures + 1)); }
  done
}

page=$(MANWIDTH=100 man -l "$manual" 2>/dev/null | col -b)
expect "the manual page" "$page" NAME SYNOPSIS --paper --compression --jobs PRESSMARK_CLASSES_REG EXAMPLES
expect "the manual page's exit statuses" "$page" 75 --skip-existing

complete_line() {  # complete_line WORD... (the last one is being typed)
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _slidepress_cli
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
expect "completion of --pa" "$(complete_line "$program" --pa)" --paper
expect "completion of -c" "$(complete_line "$program" -c "")" rle g3 g4 jpeg lzw flate auto
expect "completion of --jpeg-chroma" "$(complete_line "$program" --jpeg-chroma "")" 420 444
expect "completion of --mono" "$(complete_line "$program" --mono "")" threshold dither
expect "completion of --paper" "$(complete_line "$program" --paper "")" A4 letter 11x17
expect "completion of images -" "$(complete_line "$program" images -)" --output --format

[ "$failures" -eq 0 ] && echo "manual page and completion: OK"
exit $((failures != 0))
