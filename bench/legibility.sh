#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Words read: how much of the text of screens, screenshots, diagrams, plots,
# document pages and pictures mixing text with a photograph a reader can
# still read once graster has made dots of it, for the default and each
# fixed dither, against the original; and what each costs on the line.
#
#   cmake --workflow --preset bench && bench/legibility.sh [BUILD_DIR]
#
# Each picture is fitted to 1056 wide (--fit) and converted; graster-decode's
# preview is read by OCR (bench/ocr_words.py: tesseract on a 3x enlargement)
# and scored against the truth: for a picture we draw (bench/make_screens.py,
# bench/make_pages.py through ghostscript at 100 dpi in grey), the words
# drawn; for a picture from a Debian package, the words OCR reads in the
# original fitted to the same width. The blurred error that photographs are
# measured by cannot see a broken stroke: this can.
#
# Needs python3 with PIL (python3-pil), tesseract-ocr and tesseract-ocr-eng,
# ghostscript, fonts-dejavu-core (fonts-liberation2 and fonts-dejavu-extra
# widen the fonts), and for the pictures from packages valgrind, nodejs and
# python3-pip's documentation (a missing one is left out). JOBS (default 2)
# OCR runs at a time; PICTURES=screens,pages,... keeps some kinds only.
set -euo pipefail

build=${1:-build/bench}
graster=$(realpath "$build/graster")
graster_decode=$(realpath "$build/graster-decode")
bench=$(realpath "$(dirname "$0")")
photo=$(realpath "$bench/../examples/photo.jpg")
jobs=${JOBS:-2}
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
for tool in tesseract gs; do
    command -v "$tool" > /dev/null || { echo "legibility.sh: $tool is missing" >&2; exit 1; }
done
"$python" -c 'import PIL' 2> /dev/null || { echo "legibility.sh: python3-pil is missing" >&2; exit 1; }
export OMP_THREAD_LIMIT=1 # one core an OCR run; JOBS runs side by side

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# KIND NAME PSM PICTURE: the pictures, drawn ones with NAME.words beside.
"$python" "$bench/make_screens.py" . "$photo"
PYTHONPATH=$bench "$python" "$bench/make_pages.py" .
for ps in page-*.ps; do
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r100 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
        -sOutputFile="${ps%.ps}.png" "$ps"
done
pictures=(
    "screens screen-1 6 screen-1.png"
    "screens screen-2 6 screen-2.png"
    "screens screen-3 6 screen-3.png"
    "screenshots kcachegrind 3 /usr/share/doc/valgrind/html/images/kcachegrind_xtree.png"
    "screenshots analytics 3 /usr/share/doc/nodejs/contributing/doc_img/youtube-stream-analytics.png"
    "diagrams dh-tree 3 /usr/share/doc/valgrind/html/images/dh-tree.png"
    "diagrams pip-deps 3 /usr/share/doc/python3-pip/html/topics/deps.png"
    "diagrams boxplot 3 /usr/share/doc/nodejs/contributing/doc_img/compare-boxplot.png"
    "diagrams scatter 3 /usr/share/doc/nodejs/contributing/doc_img/scatter-plot.png"
    "pages page-1 3 page-1.png"
    "pages page-2 3 page-2.png"
    "mixed mixed-1 3 mixed-1.png"
    "mixed mixed-2 3 mixed-2.png"
)
methods=(default wire fs atkinson ordered threshold)
kinds=${PICTURES:-screens,screenshots,diagrams,pages,mixed}

# The previews, and an OCR job for each (and for each original).
: > jobs.txt
: > bytes.txt
for entry in "${pictures[@]}"; do
    read -r kind name psm path <<< "$entry"
    [[ ,$kinds, == *,$kind,* ]] || continue
    if [ ! -r "$path" ]; then
        echo "legibility.sh: $path is missing; $name left out" >&2
        continue
    fi
    echo "$path $psm 1056 $name.original.read" >> jobs.txt
    for method in "${methods[@]}"; do
        options=(--fit)
        [ "$method" = default ] || options+=(--dither="$method")
        "$graster" "${options[@]}" "$path" > "$name.$method.stream"
        echo "$kind $name $method $(wc -c < "$name.$method.stream")" >> bytes.txt
        "$graster_decode" "$name.$method.stream" > "$name.$method.pbm"
        echo "$name.$method.pbm $psm 0 $name.$method.read" >> jobs.txt
    done
done
# shellcheck disable=SC2016
xargs -P "$jobs" -L 1 sh -c '"$0" "$1" "$2" "$3" "$4" > "$5"' "$python" "$bench/ocr_words.py" < jobs.txt

# KIND NAME METHOD READ TRUTH BYTES a line; the original's as method
# "original" with bytes n/a.
: > scores.txt
while read -r kind name method bytes; do
    truth=$name.words
    [ -f "$truth" ] || truth=$name.original.read
    if [ "$method" = default ]; then
        echo "$kind $name original $("$python" "$bench/ocr_words.py" --score "$truth" "$name.original.read")" \
            "$(wc -l < "$truth") n/a" >> scores.txt
    fi
    echo "$kind $name $method $("$python" "$bench/ocr_words.py" --score "$truth" "$name.$method.read")" \
        "$(wc -l < "$truth") $bytes" >> scores.txt
done < bytes.txt

row() { printf '%-12s %-12s %-10s %8s %8s %9s %8s\n' "$@"; }
echo "words read by OCR in graster's preview (of the words drawn, or read in the original), and stream bytes"
echo
row kind picture method words of read bytes "s@9600"
while read -r kind name method words truth bytes; do
    row "$kind" "$name" "$method" "$words" "$truth" \
        "$(awk -v w="$words" -v t="$truth" 'BEGIN { printf "%.0f %%", t > 0 ? 100 * w / t : 0 }')" "$bytes" \
        "$(awk -v b="$bytes" 'BEGIN { if (b == "n/a") print "n/a"; else printf "%.1f", b / 960 }')"
done < scores.txt

# Per kind and method: words read over the truth, and bytes over
# threshold's; then the goals of the default.
echo
printf '%-12s %-12s %8s %8s %9s %8s %8s\n' kind method words of read bytes "x thresh"
awk '
    { read[$1 " " $3] += $4; truth[$1 " " $3] += $5; if ($6 != "n/a") bytes[$1 " " $3] += $6
      if (!($1 in seen)) { seen[$1] = 1; kinds[++k] = $1 } }
    END {
        split("original default wire fs atkinson ordered threshold", m, " ")
        for (i = 1; i <= k; ++i) for (j = 1; j <= 7; ++j) {
            key = kinds[i] " " m[j]
            share = bytes[kinds[i] " threshold"] > 0 && m[j] != "original" ? sprintf("%.2f", bytes[key] / bytes[kinds[i] " threshold"]) : "n/a"
            printf "%-12s %-12s %8d %8d %7.0f %% %8s %8s\n", kinds[i], m[j], read[key], truth[key],
                100 * read[key] / truth[key], m[j] == "original" ? "n/a" : bytes[key], share
        }
    }' scores.txt > kinds.txt
cat kinds.txt

echo
echo "goals of the default, on each kind of picture with text:"
awk '
    { key = $1 " " $2; read[key] = $3; bytes[key] = $7; if (!($1 in seen)) { seen[$1] = 1; kinds[++k] = $1 } }
    END {
        split("wire fs atkinson ordered threshold", fixed, " ")
        for (i = 1; i <= k; ++i) {
            c = kinds[i]; best = 0; best_name = ""
            for (j = 1; j <= 5; ++j) if (read[c " " fixed[j]] > best) { best = read[c " " fixed[j]]; best_name = fixed[j] }
            d = read[c " default"]; o = read[c " original"]
            printf "  %-12s default %d words, best fixed (%s) %d: %s; %.0f %% of the original'"'"'s %d: %s\n", c, d,
                best_name, best, (d >= best) ? "met" : "MISSED", (o > 0) ? 100 * d / o : 0, o, (d >= 0.8 * o) ? "met" : "MISSED"
            all_default += bytes[c " default"]; all_threshold += bytes[c " threshold"]
        }
        printf "  bytes, all kinds: default %d, threshold %d, %.2fx: %s (goal at most 1.15x)\n", all_default,
            all_threshold, all_default / all_threshold, (all_default <= 1.15 * all_threshold) ? "met" : "MISSED"
    }' kinds.txt
