#!/usr/bin/env bash
# The automatic compression against the fixed ones and against peers, per deck:
# bytes per page and time for flate, jpeg, auto, img2pdf of the slide PNGs
# (lossless, the size a careful user gets), pngquant-quantised PNGs through
# img2pdf (lossy, as size optimisers do), and the office's own vector PDF.
# Then auto's document time per page against Flate's, the pages per coding,
# and every auto page checked against its slide by the independent
# similarity check (scripts/check-page-similarity.py).
#
# The decks are rendered once (800 x 600, slide images kept); every
# document is then made from the same slide images, timed from the BMPs.
#
# Usage: scripts/bench-auto.sh [deck ...]   (default: three corpus decks)
# Environment: PRESSMARK_BUILD_DIR, PRESSMARK_CLASSES_REG, PRESSMARK_CORPUS_DIR
#   (as scripts/bench-lib.sh), BENCH_RUNS runs per timed command, the best is
#   kept (default 3).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-3}
# shellcheck source=bench-lib.sh
source "$here/scripts/bench-lib.sh"

[[ -x $cli ]] || { echo "bench-auto: no $cli (build the slidepress-cli target)" >&2; exit 1; }
for tool in soffice convert img2pdf pngquant pdfinfo /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "bench-auto: $tool not found (scripts/setup.sh)" >&2; exit 1; }
done

if (($#)); then
    decks=("$@")
else
    # Photos (91 slides), embedded spreadsheets and documents (68), freeform
    # shapes and pictures (48): 207 slides of three kinds of deck.
    decks=("$corpus/br.com.diversas.palestras_Nelson_20-_20Temas_20Diversos_20XXXVI_pmrg_462538ba7a204-programa_alianca_12-04-2007.ppt"
           "$corpus/42474-2.ppt" "$corpus/customGeo.ppt")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-auto-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "bench-auto: rendering ${#decks[@]} decks once (800 x 600)..."
"$cli" -c flate --no-progress-bar -q -o "$work/slides" "${decks[@]}" >/dev/null
mapfile -t folders < <(find "$work/slides" -mindepth 1 -maxdepth 1 -type d | sort)
((${#folders[@]} > 0)) || { echo "bench-auto: the decks gave no slide" >&2; exit 1; }

# The slide images of a folder in slide order.
slides_of() { find "$1" -iname '*.bmp' | sort -V; }

# PNGs of every slide, once (the peers start from them, as a user would).
for f in "${folders[@]}"; do
    mkdir -p "$work/png/$(basename "$f")"
    while read -r b; do convert "$b" "$work/png/$(basename "$f")/$(basename "${b%.*}").png"; done < <(slides_of "$f")
done

make_soffice_profiles "$work" "${decks[0]}"
mkdir -p "$work/soffice"
for deck in "${decks[@]}"; do soffice_pdf headless "$work/soffice" "$deck"; done

clean() { rm -rf "$out" && mkdir -p "$out"; }
ours() {  # ours <folder> <options...>
    local f=$1
    shift
    "$cli" images "$f" -o "$out/doc.pdf" -q "$@"
}
pngs_in() { find "$1" -name '*.png' | sort -V; }
img2pdf_png() {
    local pngs
    mapfile -t pngs < <(pngs_in "$1")
    img2pdf "${pngs[@]}" -o "$out/doc.pdf"
}
pngquant_img2pdf() {
    local p pngs
    mkdir -p "$out/q"
    for p in "$1"/*.png; do pngquant --quality 65-90 --speed 3 --output "$out/q/$(basename "$p")" -- "$p" ||
        cp "$p" "$out/q/"; done  # a slide pngquant cannot reach the quality for stays as it was
    mapfile -t pngs < <(pngs_in "$out/q")
    img2pdf "${pngs[@]}" -o "$out/doc.pdf"
}

declare -A total_bytes total_seconds
methods=("flate" "jpeg" "auto" "img2pdf (PNG)" "pngquant + img2pdf" "office vector PDF")
all_pages=0
printf '\n%-24s %-20s %6s %10s %9s %9s\n' "deck" "method" "pages" "bytes/page" "seconds" "ms/page"
for f in "${folders[@]}"; do
    name=$(basename "$f")
    pages=$(slides_of "$f" | wc -l)
    all_pages=$((all_pages + pages))
    for method in "${methods[@]}"; do
        out="$work/out-${method//[^a-z0-9]/_}"
        case $method in
            flate | jpeg | auto) took=$(best_seconds "$runs" clean ours "$f" -c "$method") ;;
            "img2pdf (PNG)") took=$(best_seconds "$runs" clean img2pdf_png "$work/png/$name") ;;
            "pngquant + img2pdf") took=$(best_seconds 1 clean pngquant_img2pdf "$work/png/$name") ;;
            "office vector PDF")
                took="n/a"
                mkdir -p "$out"
                cp "$work/soffice/$name.pdf" "$out/doc.pdf" 2>/dev/null || cp "$(ls "$work"/soffice/"$name"*.pdf | head -1)" "$out/doc.pdf"
                ;;
        esac
        bytes=$(stat -c %s "$out/doc.pdf")
        total_bytes[$method]=$((${total_bytes[$method]:-0} + bytes))
        [[ $took == n/a ]] || total_seconds[$method]=$(awk -v a="${total_seconds[$method]:-0}" -v b="$took" 'BEGIN {print a + b}')
        printf '%-24.24s %-20s %6s %10s %9s %9s\n' "$name" "$method" "$pages" "$((bytes / pages))" "$took" \
            "$([[ $took == n/a ]] && echo n/a || awk -v t="$took" -v p="$pages" 'BEGIN {printf "%.1f", 1000 * t / p}')"
        if [[ $method == auto ]]; then
            cp "$out/doc.pdf" "$work/auto-$name.pdf"
            "$cli" images "$f" -o "$work/verbose.pdf" -q -c auto --verbose 2>&1 >/dev/null |
                awk '{print $3}' | sed 's/,$//' | sort | uniq -c | awk -v d="$name" '{printf "  %s: %s pages %s\n", d, $1, $2}'
        fi
    done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }
echo
printf '%-20s %12s %10s %10s %14s\n' "all decks" "bytes" "bytes/page" "seconds" "size / flate"
for method in "${methods[@]}"; do
    printf '%-20s %12s %10s %10s %14s\n' "$method" "${total_bytes[$method]}" "$((total_bytes[$method] / all_pages))" \
        "${total_seconds[$method]:-n/a}" "$(ratio "${total_bytes[$method]}" "${total_bytes[flate]}")"
done
echo "(the office's PDF is rendered from the decks themselves, so it has no time from the BMPs)"
echo
echo "auto size / flate size:                $(ratio "${total_bytes[auto]}" "${total_bytes[flate]}")   (target <= 0.6)"
echo "auto time / flate time (documents):    $(ratio "${total_seconds[auto]}" "${total_seconds[flate]}")   (target <= 1.5)"
echo
echo "every auto page against its slide (scripts/check-page-similarity.py):"
status=0
for f in "${folders[@]}"; do
    name=$(basename "$f")
    mapfile -t slides < <(slides_of "$f")
    if report=$(/usr/bin/python3 "$here/scripts/check-page-similarity.py" "$work/auto-$name.pdf" "${slides[@]}"); then
        echo "  $name: all ${#slides[@]} pages within the rule"
    else
        status=1
        grep -E "OUTSIDE|against|slides" <<<"$report" | sed "s/^/  $name: /"
    fi
    awk '/lossy/ {print}' <<<"$report" | sort -t' ' -k6 -n | head -1 | sed "s/^/  $name: lowest lossy /"
done
exit $status
