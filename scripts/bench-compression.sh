#!/usr/bin/env bash
# Sizes and speeds of every compression on real slides, beside LibreOffice's
# own PDF export and beside ImageMagick's convert (BMP to PNG) + img2pdf.
#
# The decks are rendered once (800 x 600, run-length PDF, slide images kept);
# then the same slide images become documents with every compression through
# `slidepress-cli images`, and become PNGs + img2pdf PDFs, each path timed
# from the BMPs to the finished document. Printed per run: pages, bytes per
# page, seconds and milliseconds per page; then the ratios the targets speak
# of. Last, the whole conversion at --dpi 200 against 800 x 600, per slide.
#
# Usage: scripts/bench-compression.sh [deck ...]   (default: two corpus decks, 159 slides)
# Environment: PRESSMARK_BUILD_DIR (default <repository>/build),
#   PRESSMARK_CLASSES_REG (default <build>/classes.reg),
#   PRESSMARK_CORPUS_DIR (default <repository>/../shared/corpus),
#   BENCH_RUNS runs per timed command, the best is kept (default 3).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-3}
# shellcheck source=bench-lib.sh
source "$here/scripts/bench-lib.sh"

[[ -x $cli ]] || { echo "bench-compression: no $cli (build the slidepress-cli target)" >&2; exit 1; }
[[ -f $PRESSMARK_CLASSES_REG ]] || { echo "bench-compression: no registry $PRESSMARK_CLASSES_REG" >&2; exit 1; }
for tool in soffice pdfinfo; do
    command -v "$tool" >/dev/null || { echo "bench-compression: $tool not found (scripts/setup.sh)" >&2; exit 1; }
done
# The lossless peer is only measured against: without it the rest still runs.
peer=1
for tool in convert img2pdf; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench-compression: $tool not found, so no comparison with convert + img2pdf" \
             "(apt-get install img2pdf imagemagick, or scripts/setup.sh)" >&2
        peer=0
    fi
done

if (($#)); then
    decks=("$@")
else
    # 91 slides of a real-world deck with photos, and 68 of one with
    # embedded spreadsheets and documents: 159 slides.
    decks=("$corpus/br.com.diversas.palestras_Nelson_20-_20Temas_20Diversos_20XXXVI_pmrg_462538ba7a204-programa_alianca_12-04-2007.ppt"
           "$corpus/42474-2.ppt")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-compression-XXXXXX")
trap 'rm -rf "$work"' EXIT

bytes_of() { du -cb "$@" | awk 'END {print $1}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.3f", a / b; else print "n/a"}'; }

# The decks' slide folders, as the 800 x 600 run-length conversion leaves them.
echo "bench-compression: rendering ${#decks[@]} decks once (800 x 600, run-length PDF)..."
start=$(now)
"$cli" -c rle --no-progress-bar -q -o "$work/rle" "${decks[@]}" >/dev/null
render_seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.2f", b - a}')
mapfile -t folders < <(find "$work/rle" -mindepth 1 -maxdepth 1 -type d | sort)
pages=0
for f in "${folders[@]}"; do pages=$((pages + $(find "$f" -iname '*.bmp' | wc -l))); done
((pages > 0)) || { echo "bench-compression: the decks gave no slide" >&2; exit 1; }
echo "bench-compression: $pages slides in ${#folders[@]} decks, $(nproc) cores, best of $runs runs"

declare -A seconds size
labels=()
record() {  # record <label> <seconds> <files...>
    local label=$1 took=$2
    shift 2
    labels+=("$label")
    seconds[$label]=$took
    size[$label]=$(bytes_of "$@")
}

# Every deck's slide images into one document each, with one compression.
images_all() {  # images_all <output folder> <format ext> <options...>
    local out=$1 ext=$2 f
    shift 2
    for f in "${folders[@]}"; do "$cli" images "$f" -o "$out/$(basename "$f").$ext" -q "$@"; done
}
clean() { rm -rf "$out" && mkdir -p "$out"; }

for choice in "rle pdf" "g3 pdf" "g4 pdf" "jpeg pdf" "lzw pdf" "flate pdf" "rle ps" "lzw ps" "flate ps" \
            "g4 pdf --mono threshold" "g4 pdf --mono dither" "flate pdf --mono dither"; do
    read -r comp ext extra <<<"$choice"
    out="$work/images-${comp}-${ext}${extra:+-mono-${extra##* }}"
    # shellcheck disable=SC2086  # extra is a list of options
    took=$(best_seconds "$runs" clean images_all "$out" "$ext" -c "$comp" $extra)
    record "$comp $ext${extra:+ $extra}" "$took" "$out"/*."$ext"
done

# convert (BMP to PNG) + img2pdf, from the same images to the same documents.
png_and_img2pdf() {
    local f b
    for f in "${folders[@]}"; do
        mkdir -p "$out/png/$(basename "$f")"
        for b in "$f"/*; do convert "$b" "$out/png/$(basename "$f")/$(basename "${b%.*}").png"; done
        # shellcheck disable=SC2046  # one argument per image, in slide order
        img2pdf $(find "$out/png/$(basename "$f")" -name '*.png' | sort -V) -o "$out/$(basename "$f").pdf"
    done
}
if ((peer)); then
    out="$work/img2pdf"
    took=$(best_seconds "$runs" clean png_and_img2pdf)
    record "convert + img2pdf" "$took" "$out"/*.pdf

    # Deck by deck, Flate PDF against the peer: the size target holds on
    # every deck, not only on the sum.
    printf '\n%-40s %6s %11s %11s %7s %8s %8s %7s\n' "deck (BMP -> PDF)" "pages" "flate bytes" "img2pdf" \
        "size" "flate s" "peer s" "speed"
    worst=0
    for f in "${folders[@]}"; do
        deck=$(basename "$f")
        one_flate() { "$cli" images "$f" -o "$work/deck-flate.pdf" -q -c flate; }
        one_peer() {
            rm -rf "$work/deck-png" && mkdir -p "$work/deck-png"
            local b
            for b in "$f"/*; do convert "$b" "$work/deck-png/$(basename "${b%.*}").png"; done
            mapfile -t pngs < <(find "$work/deck-png" -name '*.png' | sort -V)
            img2pdf "${pngs[@]}" -o "$work/deck-peer.pdf"
        }
        flate_s=$(best_seconds "$runs" : one_flate)
        peer_s=$(best_seconds "$runs" : one_peer)
        flate_b=$(bytes_of "$work/deck-flate.pdf")
        peer_b=$(bytes_of "$work/deck-peer.pdf")
        share=$(ratio "$flate_b" "$peer_b")
        worst=$(awk -v a="$share" -v w="$worst" 'BEGIN {print (a > w) ? a : w}')
        printf '%-40s %6s %11s %11s %7s %8s %8s %7s\n' "${deck:0:40}" "$(find "$f" -iname '*.bmp' | wc -l)" \
            "$flate_b" "$peer_b" "$share" "$flate_s" "$peer_s" "$(ratio "$peer_s" "$flate_s")"
    done
    echo "(size: Flate / img2pdf, target <= 1 on every deck; worst $worst. speed: peer time / Flate time)"
fi

# LibreOffice's own PDF export of the decks (vector pages), one command.
make_soffice_profiles "$work" "${decks[0]}"
out="$work/soffice"
took=$(best_seconds 1 clean soffice_pdf headless "$out" "${decks[@]}")
record "soffice --convert-to pdf" "$took" "$out"/*.pdf

printf '\n%-28s %6s %12s %10s %9s %9s\n' "BMP -> document" "pages" "bytes" "bytes/page" "seconds" "ms/page"
for label in "${labels[@]}"; do
    printf '%-28s %6s %12s %10s %9s %9s\n' "$label" "$pages" "${size[$label]}" "$((size[$label] / pages))" \
        "${seconds[$label]}" "$(awk -v t="${seconds[$label]}" -v p="$pages" 'BEGIN {printf "%.1f", 1000 * t / p}')"
done
echo "(soffice renders from the decks themselves, so its time includes loading and drawing them.)"

echo
echo "RLE PDF size / Flate PDF size:              $(ratio "${size[rle pdf]}" "${size[flate pdf]}")   (target >= 15)"
if ((peer)); then
    echo "Flate PDF size / img2pdf PDF size:          $(ratio "${size[flate pdf]}" "${size[convert + img2pdf]}")   (target <= 1)"
    echo "convert + img2pdf time / Flate PDF time:    $(ratio "${seconds[convert + img2pdf]}" "${seconds[flate pdf]}")   (target >= 2)"
fi
echo "LZW PDF size / Flate PDF size:              $(ratio "${size[lzw pdf]}" "${size[flate pdf]}")"
echo "JPEG PDF size / Flate PDF size:             $(ratio "${size[jpeg pdf]}" "${size[flate pdf]}")"
echo "Flate PS size / Flate PDF size (ASCII85):   $(ratio "${size[flate ps]}" "${size[flate pdf]}")"

# The whole conversion (office rendering included) at 800 x 600 and at
# --dpi 200 on A4 (1654 x 2339 box), Flate, one deck at a time.
echo
whole() {  # whole <label> <options...>
    local label=$1 took b p
    shift
    out="$work/whole"
    took=$(best_seconds 1 clean "$cli" -q --no-progress-bar -j 1 -o "$out" "$@" "${decks[@]}")
    b=$(bytes_of "$out"/*.pdf)
    p=$(pdf_pages "$out")
    printf '%-34s %6s pages %9s s %8s ms/slide %10s bytes/page\n' "$label" "$p" "$took" \
        "$(awk -v t="$took" -v p="$p" 'BEGIN {printf "%.0f", 1000 * t / p}')" "$((b / p))"
    whole_seconds[$label]=$took
}
declare -A whole_seconds
whole "convert, 800x600, flate" -c flate
whole "convert, --dpi 200 (A4), flate" -c flate --dpi 200
echo "--dpi 200 / 800x600 time per slide:         $(ratio "${whole_seconds[convert, --dpi 200 (A4), flate]}" "${whole_seconds[convert, 800x600, flate]}")"
echo "(the first rendering pass, run-length, --jobs auto: $render_seconds s)"
