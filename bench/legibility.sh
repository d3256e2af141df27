#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Words read: how much of the text of terminals, screens, screenshots,
# plots, diagrams, web pages, document pages, scans and pictures mixing text
# with a photograph a reader can still read once graster has made dots of
# it, for the default and each fixed dither, against the original; on the
# clean pictures and on copies damaged the way the files people have are
# (JPEG, noise, an uneven tint, a GIF's palette); and what each costs on
# the line.
#
#   cmake --workflow --preset bench && bench/legibility.sh [BUILD_DIR]
#   QUICK=1 bench/legibility.sh build/bench    # a few minutes, to iterate
#
# Each picture is fitted to 1056 wide (--fit) and converted; graster-decode's
# preview is read by OCR (bench/ocr_words.py: tesseract on a 3x enlargement)
# and scored against the truth: for a picture we draw (bench/make_screens.py,
# bench/make_drawn.py, bench/make_pages.py through ghostscript at 100 dpi in
# grey, and the scans bench/degrade.py makes of those pages), the words
# drawn; for a picture from a Debian package, the words OCR reads in the
# original fitted to the same width. A damaged copy (bench/degrade.py) is
# scored against the truth of its clean original. The blurred error that
# photographs are measured by cannot see a broken stroke: this can.
#
# A third of each kind's pictures is held out (bench/held_out.txt): never
# used for tuning, reported apart, so that a change fitted to the pictures
# it is tried on shows up as a gap between the two.
#
# Every table gives, per kind and method, the words read, the bytes and
# their ratio to threshold's, and the worst picture of the kind.
#
# Environment:
#   QUICK=1        the default and threshold only, clean copies, jpeg75 and
#                  noise2, tuning pictures only
#   JOBS           runs side by side (default 2), one core each
#   PICTURES       kinds to keep, comma-separated (default all)
#   SETS           tuning,held-out (default both)
#   METHODS        methods on clean copies (default: default wire fs
#                  atkinson ordered threshold)
#   DEGRADED_METHODS  methods on JPEG 75 and noise of 2 levels, the copies
#                  the goals are set on (default: default threshold fs
#                  atkinson)
#   OTHER_DEGRADED_METHODS  methods on the other damaged copies (default:
#                  default threshold; two cores give the whole bench about
#                  an hour, and a wider set costs 150 readings a method)
#   DEGRADATIONS   damaged copies (default: jpeg75 noise2 jpeg90 noise1
#                  noise4 tint gif; "none" for clean copies only)
#   WIDE           ratios, such as "1.1 1.3 1.5": copies of each picture no
#                  wider than the terminal continued to that many times
#                  its 1056 pixels (bench/degrade.py wideR), so that --fit
#                  shrinks their text as it does a wide screenshot's; each
#                  read as the original (OCR on the copy fitted to 1056 by
#                  area averaging: what the fitted picture still holds) and
#                  by WIDE_METHODS (default: default threshold). Tabled as
#                  the variant wideR, "of clean" against the same method on
#                  the clean picture. With DEGRADATIONS=none, these alone
#   READ_COPIES=1  also has OCR read each damaged copy itself (what the
#                  damage alone costs; 30 readings a kind of damage)
#   KEEP=DIR       keeps the pictures, previews and scores.txt in DIR
#   OCR_CACHE=DIR  where OCR's reading of each picture is kept, by its
#                  content (default ~/.cache/graster-legibility, shared by
#                  every worktree and build): an unchanged preview or
#                  original is not read twice
#
# Needs python3 with PIL and numpy (python3-pil, python3-numpy),
# tesseract-ocr and tesseract-ocr-eng, ghostscript, fonts-dejavu-core
# (fonts-liberation2 and fonts-dejavu-extra widen the fonts), graphviz for
# the diagrams we draw, and for the pictures from packages valgrind, nodejs
# and python3-pip's documentation (a missing one is left out).
set -euo pipefail

build=${1:-build/bench}
graster=$(realpath "$build/graster")
graster_decode=$(realpath "$build/graster-decode")
bench=$(realpath "$(dirname "$0")")
photo=$(realpath "$bench/../examples/photo.jpg")
jobs=${JOBS:-2}
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
for program in "$graster" "$graster_decode"; do
    [ -x "$program" ] || { echo "legibility.sh: $program is missing: cmake --workflow --preset bench" >&2; exit 1; }
done
for tool in tesseract gs; do
    command -v "$tool" > /dev/null || { echo "legibility.sh: $tool is missing" >&2; exit 1; }
done
"$python" -c 'import PIL, numpy' 2> /dev/null ||
    { echo "legibility.sh: python3-pil or python3-numpy is missing" >&2; exit 1; }
export OMP_THREAD_LIMIT=1 # one core an OCR run; JOBS runs side by side

if [ "${QUICK:-0}" = 1 ]; then
    read -r -a methods <<< "${METHODS:-default threshold}"
    read -r -a degraded_methods <<< "${DEGRADED_METHODS:-default threshold}"
    read -r -a other_degraded_methods <<< "${OTHER_DEGRADED_METHODS:-default threshold}"
    read -r -a degradations <<< "${DEGRADATIONS:-jpeg75 noise2}"
    sets=${SETS:-tuning}
else
    read -r -a methods <<< "${METHODS:-default wire fs atkinson ordered threshold}"
    read -r -a degraded_methods <<< "${DEGRADED_METHODS:-default threshold fs atkinson}"
    read -r -a other_degraded_methods <<< "${OTHER_DEGRADED_METHODS:-default threshold}"
    read -r -a degradations <<< "${DEGRADATIONS:-jpeg75 noise2 jpeg90 noise1 noise4 tint gif}"
    sets=${SETS:-tuning,held-out}
fi
[ "${degradations[*]}" = none ] && degradations=()
read -r -a wide_ratios <<< "${WIDE:-}"
read -r -a wide_methods <<< "${WIDE_METHODS:-default threshold}"
kinds=${PICTURES:-terminals,screens,screenshots,plots,diagrams,web,pages,scans,mixed}
cache=${OCR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/graster-legibility}
mkdir -p "$cache"
started=$(date +%s)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The pictures we draw, with NAME.words beside each.
"$python" "$bench/make_screens.py" . "$photo"
PYTHONPATH=$bench "$python" "$bench/make_drawn.py" . "$photo"
PYTHONPATH=$bench "$python" "$bench/make_pages.py" .
for ps in page-*.ps; do
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r100 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
        -sOutputFile="${ps%.ps}.png" "$ps"
    number=${ps#page-}
    number=${number%.ps}
    "$python" "$bench/degrade.py" --scan "$ps" "scan-$number.png"
    cp "page-$number.words" "scan-$number.words"
done
# KIND NAME PSM PICTURE: psm 6 reads a block of text lines, 3 a page laid
# out freely.
pictures=(
    "terminals term-1 6 term-1.png"
    "terminals term-2 6 term-2.png"
    "terminals term-3 6 term-3.png"
    "screens screen-1 6 screen-1.png"
    "screens screen-2 6 screen-2.png"
    "screens screen-3 6 screen-3.png"
    "screens screen-4 6 screen-4.png"
    "screenshots kcachegrind 3 /usr/share/doc/valgrind/html/images/kcachegrind_xtree.png"
    "screenshots analytics 3 /usr/share/doc/nodejs/contributing/doc_img/youtube-stream-analytics.png"
    "screenshots stream-status 3 /usr/share/doc/nodejs/contributing/doc_img/youtube-stream-status.png"
    "plots boxplot 3 /usr/share/doc/nodejs/contributing/doc_img/compare-boxplot.png"
    "plots scatter 3 /usr/share/doc/nodejs/contributing/doc_img/scatter-plot.png"
    "plots plot-1 3 plot-1.png"
    "plots plot-2 3 plot-2.png"
    "diagrams dh-tree 3 /usr/share/doc/valgrind/html/images/dh-tree.png"
    "diagrams pip-deps 3 /usr/share/doc/python3-pip/html/topics/deps.png"
    "diagrams graph-1 3 graph-1.png"
    "diagrams graph-2 3 graph-2.png"
    "web web-1 3 web-1.png"
    "web web-2 3 web-2.png"
    "web web-3 3 web-3.png"
    "pages page-1 3 page-1.png"
    "pages page-2 3 page-2.png"
    "pages page-3 3 page-3.png"
    "scans scan-1 3 scan-1.png"
    "scans scan-2 3 scan-2.png"
    "scans scan-3 3 scan-3.png"
    "mixed mixed-1 3 mixed-1.png"
    "mixed mixed-2 3 mixed-2.png"
    "mixed mixed-3 3 mixed-3.png"
)
held_out=" $(grep -v '^#' "$bench/held_out.txt" | tr '\n' ' ') "

# One job a line: VARIANT KIND NAME SET METHOD PSM PICTURE. Method
# "original" reads the picture itself (the clean original, or the damaged
# copy); the others convert it and read graster's preview.
: > originals.txt
: > jobs.txt
for entry in "${pictures[@]}"; do
    read -r kind name psm path <<< "$entry"
    [[ ,$kinds, == *,$kind,* ]] || continue
    set=tuning
    [[ $held_out == *" $name "* ]] && set=held-out
    [[ ,$sets, == *,$set,* ]] || continue
    if [ ! -r "$path" ]; then
        echo "legibility.sh: $path is missing; $name left out" >&2
        continue
    fi
    echo "clean $kind $name $set original $psm $path" >> originals.txt
    for method in "${methods[@]}"; do
        echo "clean $kind $name $set $method $psm $path" >> jobs.txt
    done
    if [ ${#wide_ratios[@]} -gt 0 ]; then
        "$python" "$bench/degrade.py" "$path" copies "$name" "${wide_ratios[@]/#/wide}" 2> /dev/null
        for ratio in "${wide_ratios[@]}"; do
            copy=copies/$name.wide$ratio.png
            [ -f "$copy" ] || continue # wider than that already
            for method in original "${wide_methods[@]}"; do
                echo "wide$ratio $kind $name $set $method $psm $copy" >> jobs.txt
            done
        done
    fi
    [ ${#degradations[@]} -gt 0 ] || continue
    "$python" "$bench/degrade.py" "$path" copies "$name" "${degradations[@]}"
    for degradation in "${degradations[@]}"; do
        copy=$(ls copies/"$name.$degradation".*)
        chosen=("${other_degraded_methods[@]}")
        [[ $degradation == jpeg75 || $degradation == noise2 ]] && chosen=("${degraded_methods[@]}")
        for method in $([ "${READ_COPIES:-0}" = 1 ] && echo original) "${chosen[@]}"; do
            echo "$degradation $kind $name $set $method $psm $copy" >> jobs.txt
        done
    done
done

# A job: the preview (or the picture), OCR's reading of it (from the cache
# when the same bytes were read before), and its score against the truth,
# one line into results/: VARIANT KIND NAME SET METHOD READ TRUTH BYTES.
cat > job.sh << 'EOF'
set -euo pipefail
variant=$1 kind=$2 name=$3 set=$4 method=$5 psm=$6 picture=$7
base=out/$variant.$name.$method
if [ "$method" = original ]; then
    read_what=$picture width=1056 bytes=n/a
else
    options=(--fit)
    [ "$method" = default ] || options+=(--dither="$method")
    "$GRASTER" "${options[@]}" "$picture" > "$base.stream"
    bytes=$(wc -c < "$base.stream")
    "$GRASTER_DECODE" "$base.stream" > "$base.pbm"
    read_what=$base.pbm width=0
fi
key=$( (sha256sum < "$read_what"; echo "$psm $width $TESSERACT") | sha256sum | cut -c1-40)
if [ ! -f "$CACHE/$key" ]; then
    "$PYTHON" "$BENCH/ocr_words.py" "$read_what" "$psm" "$width" > "$CACHE/$key.$$"
    mv "$CACHE/$key.$$" "$CACHE/$key"
fi
cp "$CACHE/$key" "$base.read"
truth=$name.words
[ -f "$truth" ] || truth=out/clean.$name.original.read
echo "$variant $kind $name $set $method $("$PYTHON" "$BENCH/ocr_words.py" --score "$truth" "$base.read")" \
    "$("$PYTHON" "$BENCH/ocr_words.py" --count "$truth") $bytes" > "results/$variant.$name.$method"
EOF
mkdir -p out results
export GRASTER=$graster GRASTER_DECODE=$graster_decode PYTHON=$python BENCH=$bench CACHE=$cache
TESSERACT=$(tesseract --version 2>&1 | head -n 1)
export TESSERACT
# The originals first: a picture from a package is scored against them.
xargs -P "$jobs" -L 1 bash job.sh < originals.txt || echo "legibility.sh: some originals were not read" >&2
xargs -P "$jobs" -L 1 bash job.sh < jobs.txt || echo "legibility.sh: some readings failed; left out" >&2
awk '{ print "results/" $1 "." $3 "." $5 }' originals.txt jobs.txt | while read -r result; do
    [ ! -f "$result" ] || cat "$result"
done > scores.txt

elapsed=$(( $(date +%s) - started ))
echo "words read by OCR in graster's preview, of the words drawn (or read in the clean original), and bytes"
echo "($(wc -l < originals.txt) pictures, $(( $(wc -l < jobs.txt) + $(wc -l < originals.txt) )) readings," \
    "$(( elapsed / 60 )) min $(( elapsed % 60 )) s${QUICK:+, QUICK=$QUICK})"
"$python" "$bench/legibility_report.py" scores.txt
if [ -n "${KEEP:-}" ]; then
    mkdir -p "$KEEP"
    cp -r ./*.png ./*.words copies out scores.txt "$KEEP"/ 2> /dev/null || true
    "$python" "$bench/legibility_report.py" --pictures scores.txt > "$KEEP/pictures.txt"
fi
