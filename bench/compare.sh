#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures graster beside its own start-up, cat, gzip -1 and zstd -1, and
# prints one table with the goals each figure is held to.
#
#   cmake --workflow --preset bench && bench/compare.sh [BUILD_DIR]
#
# BUILD_DIR (default build/bench) holds graster, graster-decode and
# bench/make_picture, which writes the pictures: a dithered and a text page
# of 1056x1000 (and both as plain PBM), a text strip of 1056x100000 (about
# 13 MB), a 1x1 picture for the start-up floor, five full pages (1056x1366)
# of each kind cut from one tall picture, whose median is held to the
# per-pixel goals, and a photo: 4000x3000 in colour, made a JPEG by cjpeg at
# quality 85, and 1056 wide in grey as PGM (and, through png_from_pnm.py,
# PNG) for the grey pipeline and its memory.
#
# Public tools only: hyperfine for wall time where it is installed, else
# repeated GNU time (/usr/bin/time); valgrind's callgrind for instruction
# counts, which stay put on a busy machine where wall time does not; GNU time
# for peak resident memory; cjpeg and djpeg (libjpeg-turbo-progs), img2sixel
# (libsixel-bin) and python3 for the photo's figures, each left out (n/a)
# where it is missing. RUNS scales the number of timed runs (default 200 for
# the pages, a tenth of that for the strip). TALL_ROWS (default 1000000) is
# the height of the grey pictures whose memory is held flat.
set -euo pipefail

build=${1:-build/bench}
graster=$(realpath "$build/graster")
graster_decode=$(realpath "$build/graster-decode")
make_picture=$(realpath "$build/bench/make_picture")
png_from_pnm=$(realpath "$(dirname "$0")/png_from_pnm.py")
dither_quality=$(realpath "$build/bench/dither_quality")
example_photo=$(realpath "$(dirname "$0")/../examples/photo.jpg")
legibility=$(realpath "$(dirname "$0")/legibility.sh")
build_dir=$(realpath "$build")
runs=${RUNS:-200}
tall_rows=${TALL_ROWS:-1000000}
strip_runs=$(( runs / 10 > 3 ? runs / 10 : 3 ))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$make_picture" text 1 1 > one.pbm
"$make_picture" dithered 1056 1000 > dithered.pbm
"$make_picture" text 1056 1000 > text.pbm
"$make_picture" text 1056 100000 > strip.pbm
"$make_picture" dithered 1056 1000 plain > dithered-plain.pbm
"$make_picture" text 1056 1000 plain > text-plain.pbm
"$make_picture" grey 1056 1000 > grey.pgm
"$graster" one.pbm > one.stream
"$graster" dithered.pbm > dithered.stream

# Full pages, 1056x1366: PAGES of each kind, cut one after another from a
# tall picture so that each page has text and shading of its own.
page_rows=1366
page_bytes=$(( page_rows * 132 ))
pages=5
cut_pages() {
    local kind=$1 tall_rows=$(( pages * page_rows )) head i
    "$make_picture" "$kind" 1056 "$tall_rows" > tall.pbm
    head=$(printf 'P4\n1056 %d\n' "$tall_rows" | wc -c)
    for i in $(seq 0 $(( pages - 1 ))); do
        { printf 'P4\n1056 %d\n' "$page_rows"
          dd if=tall.pbm iflag=skip_bytes,count_bytes skip=$(( head + i * page_bytes )) count="$page_bytes" \
              status=none; } > "$kind-page-$i.pbm"
    done
    rm tall.pbm
}
cut_pages text
cut_pages dithered

have() { command -v "$1" > /dev/null 2>&1; }
gnu_time=/usr/bin/time
[ -x "$gnu_time" ] || gnu_time=

# The photo: a phone camera's 4000x3000, as JPEG at quality 85.
photo_width=4000
photo_height=3000
fit_width=1056
if have cjpeg; then
    "$make_picture" photo "$photo_width" "$photo_height" | cjpeg -quality 85 > photo.jpg
fi
# Whether this graster reads PNG and JPEG (a build without the libraries
# refuses them).
reads_png=0
if have python3; then
    "$make_picture" grey 8 8 | python3 "$png_from_pnm" > probe.png
    "$graster" probe.png > /dev/null 2>&1 && reads_png=1
fi
reads_jpeg=0
[ -f photo.jpg ] && "$graster" --fit photo.jpg > /dev/null 2>&1 && reads_jpeg=1

# Median wall time of a shell command line, in milliseconds.
median_ms() {
    local count=$1 command=$2
    if have hyperfine; then
        hyperfine --style none --warmup 5 --runs "$count" --export-json timing.json \
            --command-name x "$command" > /dev/null 2>&1
        sed -n 's/.*"median": *\([0-9.e+-]*\).*/\1/p' timing.json | head -n 1 | awk '{ printf "%.3f", $1 * 1000 }'
    elif [ -n "$gnu_time" ]; then
        # GNU time counts in hundredths of a second: time 11 batches that
        # share the runs, take the median batch.
        local batch=$(( count / 11 > 1 ? count / 11 : 1 )) i
        for i in $(seq 11); do
            "$gnu_time" -f %e -o batch.time sh -c "for i in \$(seq $batch); do $command; done"
            cat batch.time
        done | sort -n | sed -n 6p | awk -v b=$batch '{ printf "%.3f", $1 * 1000 / b }'
    else
        echo n/a
    fi
}

# Instructions executed by the whole process.
instructions() {
    if have valgrind; then
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
            sed -n 's/.*refs: *\([0-9,]*\).*/\1/p' | tr -d ,
    else
        echo n/a
    fi
}

# Peak resident memory in KiB of graster alone, reading the picture named or
# the output of a picture maker: GNU time around the whole pipeline would
# report the larger of the two processes.
peak_kib() {
    if [ -z "$gnu_time" ]; then
        echo n/a
    elif [ $# -eq 1 ]; then
        "$gnu_time" -f %M -o peak.kib "$graster" "$1" > /dev/null
        tail -n 1 peak.kib
    else
        "$make_picture" text 1056 "$2" | "$gnu_time" -f %M -o peak.kib "$graster" > /dev/null
        tail -n 1 peak.kib
    fi
}

# Peak memory of a tall picture: flat means within 1 MiB of the short one's.
flat_memory() {
    awk -v tall="$1" -v short="$2" 'BEGIN {
        if (tall == "n/a" || short == "n/a") { print "n/a"; exit }
        print tall - short <= 1024 && short - tall <= 1024 ? "met" : "NOT met" }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }
# at_most VALUE LIMIT [OTHER SPREAD]: VALUE <= LIMIT, and within SPREAD of OTHER.
at_most() {
    awk -v v="$1" -v limit="$2" -v other="${3:-}" -v spread="${4:-}" 'BEGIN {
        if (v == "n/a" || other == "n/a") { print "n/a"; exit }
        ok = v + 0 <= limit + 0
        if (spread != "") ok = ok && v - other <= spread + 0 && other - v <= spread + 0
        print ok ? "met" : "NOT met" }'
}
# at_least VALUE LIMIT: VALUE >= LIMIT.
at_least() {
    awk -v v="$1" -v limit="$2" 'BEGIN { if (v == "n/a") print "n/a"; else print (v + 0 >= limit + 0 ? "met" : "NOT met") }'
}
row() { printf '%-44s %14s %12s  %s\n' "$@"; }

echo "graster $("$graster" --version | cut -d' ' -f2) on $(uname -m), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wall time: $(have hyperfine && echo "hyperfine, median of $runs runs (strip $strip_runs)" || echo "GNU time, median of 11 batches")"
echo

# Instructions per pixel.
floor_ir=$(instructions "$graster" one.pbm)
ipp() {
    local ir arguments
    read -r -a arguments <<< "$1"
    ir=$(instructions "$graster" "${arguments[@]}")
    awk -v ir="$ir" -v floor="$floor_ir" -v px="$2" 'BEGIN { if (ir == "n/a") print "n/a"; else printf "%.3f", (ir - floor) / px }'
}
ipp_dithered=$(ipp dithered.pbm 1056000)
ipp_text=$(ipp text.pbm 1056000)
ipp_strip=$(ipp strip.pbm 105600000)

# Median over the full pages of one kind of the instructions a pixel, whole
# process (floor included) and above the floor.
median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
page_pixels=$(( 1056 * page_rows ))
page_medians() {
    local kind=$1 i ir
    for i in $(seq 0 $(( pages - 1 ))); do
        instructions "$graster" "$kind-page-$i.pbm"
    done > "$kind.ir"
    if grep -q n/a "$kind.ir"; then
        echo n/a n/a
        return
    fi
    ir=$(median < "$kind.ir")
    awk -v ir="$ir" -v floor="$floor_ir" -v px="$page_pixels" 'BEGIN { printf "%.3f %.3f %d\n", ir / px, (ir - floor) / px, ir }'
}
read -r text_whole text_above _ < <(page_medians text)
read -r dithered_whole dithered_above _ < <(page_medians dithered)

# The same full text page through zstd -1, a fast general compressor: the
# whole of graster's process against the whole of zstd's.
zstd_ir=n/a
if have zstd; then
    zstd_ir=$(instructions zstd -1 -q -c text-page-0.pbm)
fi
graster_page_ir=$(instructions "$graster" text-page-0.pbm)

# Wall time. The load of a shared machine drifts: the pages and the floor
# are timed in one order and then in the reverse one, and each figure is the
# mean of its two medians.
mean() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a") print "n/a"; else printf "%.3f", (a + b) / 2 }'; }
floor_1=$(median_ms "$runs" "$graster one.pbm > /dev/null")
dithered_1=$(median_ms "$runs" "$graster dithered.pbm > /dev/null")
text_1=$(median_ms "$runs" "$graster text.pbm > /dev/null")
text_ms=$(mean "$text_1" "$(median_ms "$runs" "$graster text.pbm > /dev/null")")
dithered_ms=$(mean "$dithered_1" "$(median_ms "$runs" "$graster dithered.pbm > /dev/null")")
floor_ms=$(mean "$floor_1" "$(median_ms "$runs" "$graster one.pbm > /dev/null")")
strip_status=0
cat strip.pbm | "$graster" > strip.out || strip_status=$?
strip_ms=$(median_ms "$strip_runs" "cat strip.pbm | $graster > /dev/null")
cat_ms=$(median_ms "$strip_runs" "cat strip.pbm | cat > /dev/null")
gzip_ms=$(median_ms "$strip_runs" "cat strip.pbm | gzip -1 > /dev/null")

# Peak memory.
kib_1k=$(peak_kib pipe 1000)
kib_1k_file=$(peak_kib text.pbm)
kib_1m=$(peak_kib pipe 1000000)

# Peak resident memory in KiB of graster converting the grey photo of ROWS
# rows, 1056 wide, as PGM or as PNG, from a pipe.
peak_grey_kib() {
    local form=$1 rows=$2
    if [ -z "$gnu_time" ] || { [ "$form" = png ] && [ "$reads_png" = 0 ]; }; then
        echo n/a
    elif [ "$form" = png ]; then
        "$make_picture" grey 1056 "$rows" | python3 "$png_from_pnm" |
            "$gnu_time" -f %M -o peak.kib "$graster" > /dev/null
        tail -n 1 peak.kib
    else
        "$make_picture" grey 1056 "$rows" | "$gnu_time" -f %M -o peak.kib "$graster" > /dev/null
        tail -n 1 peak.kib
    fi
}
pgm_kib_1k=$(peak_grey_kib pgm 1000)
pgm_kib_tall=$(peak_grey_kib pgm "$tall_rows")
png_kib_1k=$(peak_grey_kib png 1000)
png_kib_tall=$(peak_grey_kib png "$tall_rows")

# Any picture in (issue 11). The whole process on the photo: graster
# fitting it to 1056 wide (with Floyd-Steinberg, whose cost is next to
# nothing beside the reading), against img2sixel doing the same in colour, and
# against the JPEG decoder alone doing the least it must: colour, at full
# size (luminance is taken in linear light, and DCT scaling would average
# gamma-coded samples first).
photo_ir=n/a
sixel_ir=n/a
djpeg_ir=n/a
if [ "$reads_jpeg" = 1 ]; then
    photo_ir=$(instructions "$graster" --fit --dither=fs photo.jpg)
    if have img2sixel; then
        sixel_ir=$(instructions img2sixel -w "$fit_width" photo.jpg)
    fi
    if have djpeg; then
        djpeg_ir=$(instructions djpeg -ppm photo.jpg)
    fi
fi

# The grey pipeline on a 1056x1000 PGM page of the photo, each dither
# method, instructions a pixel above the floor; plain PBM likewise.
ipp_fs=$(ipp "--dither=fs grey.pgm" 1056000)
ipp_ordered=$(ipp "--dither=ordered grey.pgm" 1056000)
ipp_atkinson=$(ipp "--dither=atkinson grey.pgm" 1056000)
ipp_threshold=$(ipp "--dither=threshold grey.pgm" 1056000)
ipp_plain_dithered=$(ipp dithered-plain.pbm 1056000)
ipp_plain_text=$(ipp text-plain.pbm 1056000)

# graster-decode: its own start-up on the 1x1 picture's stream, and the
# dithered page's stream above that floor.
decode_floor_ir=$(instructions "$graster_decode" one.stream)
decode_ir=$(instructions "$graster_decode" dithered.stream)
ipp_decode=$(awk -v ir="$decode_ir" -v floor="$decode_floor_ir" \
    'BEGIN { if (ir == "n/a" || floor == "n/a") print "n/a"; else printf "%.3f", (ir - floor) / 1056000 }')

# What each dither method costs on the line: the photo fitted to 1056 wide,
# stream bytes and the seconds they take at 9600 baud (10 bits a byte: a
# start bit, 8 data bits, a stop bit).
BAUD=9600
dither_costs=()
if [ "$reads_jpeg" = 1 ]; then
    for method in fs atkinson ordered threshold; do
        bytes=$("$graster" --fit --dither="$method" photo.jpg | wc -c)
        dither_costs+=("$method $bytes $(awk -v b="$bytes" -v baud="$BAUD" 'BEGIN { printf "%.1f", b * 10 / baud }')")
    done
fi

row "measure" "figure" "goal" "verdict"
row "-------" "------" "----" "-------"
row "instructions/pixel, dithered 1056x1000" "$ipp_dithered" "<= 1.5" "$(at_most "$ipp_dithered" 1.5)"
row "instructions/pixel, text 1056x1000" "$ipp_text" "<= 0.4" "$(at_most "$ipp_text" 0.4)"
row "instructions/pixel, text strip 1056x100000" "$ipp_strip" "" ""
row "text pages 1056x1366, instr/pixel, median" "$text_whole" "" ""
row "  the same above the floor" "$text_above" "<= 0.30" "$(at_most "$text_above" 0.30)"
row "dithered pages 1056x1366, instr/pixel, median" "$dithered_whole" "" ""
row "  the same above the floor" "$dithered_above" "<= 0.8" "$(at_most "$dithered_above" 0.8)"
zstd_x=$(ratio "$graster_page_ir" "$zstd_ir")
row "text page, instructions (x zstd -1)" "$graster_page_ir ($zstd_x)" "<= 0.5x" "$(at_most "$zstd_x" 0.5)"
row "  zstd -1 on the same page, instructions" "$zstd_ir" "" ""
# The picture libraries are linked as any library is, and the dynamic
# loader's work for them is the floor now: libtiff alone brings about 4
# million instructions (libLerc, and the shared C++ runtime behind it),
# a millisecond or two beside transfers of seconds. The pages' goals are
# judged above the floor for that reason.
row "start-up floor (1x1), instructions" "$floor_ir" "<= 5000000" "$(at_most "$floor_ir" 5000000)"
row "start-up floor (1x1), ms" "$floor_ms" "" ""
dithered_x=$(ratio "$dithered_ms" "$floor_ms")
text_x=$(ratio "$text_ms" "$floor_ms")
row "dithered 1056x1000, ms (x floor)" "$dithered_ms ($dithered_x)" "<= 1.3x" "$(at_most "$dithered_x" 1.3)"
row "text 1056x1000, ms (x floor)" "$text_ms ($text_x)" "<= 1.3x" "$(at_most "$text_x" 1.3)"
row "text strip 1056x100000 converts (exit)" "$strip_status" "0" "$(at_most "$strip_status" 0)"
strip_x=$(ratio "$strip_ms" "$cat_ms")
row "  cat strip | graster, ms (x cat)" "$strip_ms ($strip_x)" "<= 3x" "$(at_most "$strip_x" 3)"
row "  cat strip | cat, ms" "$cat_ms" "" ""
row "  cat strip | gzip -1, ms (x cat)" "$gzip_ms ($(ratio "$gzip_ms" "$cat_ms"))" "" ""
row "  stream size, bytes (of $(wc -c < strip.pbm))" "$(wc -c < strip.out)" "" ""
row "peak memory, 1,000 rows from a file, KiB" "$kib_1k_file" "" ""
# The linked picture libraries take about 2 MiB of their own.
row "peak memory, 1,000 rows from a pipe, KiB" "$kib_1k" "< 6144" "$(at_most "$kib_1k" 6143)"
row "peak memory, 1,000,000 rows from a pipe, KiB" "$kib_1m" "< 6144, +-256" \
    "$(at_most "$kib_1m" 6143 "$kib_1k" 256)"
row "plain PBM (P1) dithered 1056x1000, instr/pixel" "$ipp_plain_dithered" "<= 8" "$(at_most "$ipp_plain_dithered" 8)"
row "plain PBM (P1) text 1056x1000, instr/pixel" "$ipp_plain_text" "<= 8" "$(at_most "$ipp_plain_text" 8)"
# libspng (for --png) and zlib are linked as any library is.
row "graster-decode start-up floor, instructions" "$decode_floor_ir" "<= 400000" "$(at_most "$decode_floor_ir" 400000)"
row "graster-decode, dithered page, instr/pixel" "$ipp_decode" "<= 1.0" "$(at_most "$ipp_decode" 1.0)"
echo
row "any picture in" "figure" "goal" "verdict"
row "--------------" "------" "----" "-------"
row "photo ${photo_width}x${photo_height} JPEG, --fit --dither=fs, instr." "$photo_ir" "" ""
sixel_x=$(ratio "$sixel_ir" "$photo_ir")
row "  img2sixel -w $fit_width, instructions (x graster)" "$sixel_ir ($sixel_x)" ">= 20x" "$(at_least "$sixel_x" 20)"
djpeg_x=$(ratio "$photo_ir" "$djpeg_ir")
row "  djpeg -ppm, full size (graster x it)" "$djpeg_ir ($djpeg_x)" "<= 1.3x" "$(at_most "$djpeg_x" 1.3)"
row "PGM 1056x1000, Floyd-Steinberg, instr/pixel" "$ipp_fs" "<= 20" "$(at_most "$ipp_fs" 20)"
row "PGM 1056x1000, ordered, instr/pixel" "$ipp_ordered" "<= 6" "$(at_most "$ipp_ordered" 6)"
row "PGM 1056x1000, Atkinson, instr/pixel" "$ipp_atkinson" "" ""
row "PGM 1056x1000, threshold, instr/pixel" "$ipp_threshold" "" ""
row "peak memory, PGM 1056x1000 from a pipe, KiB" "$pgm_kib_1k" "" ""
row "peak memory, PGM 1056x$tall_rows, KiB" "$pgm_kib_tall" "+-1024" "$(flat_memory "$pgm_kib_tall" "$pgm_kib_1k")"
row "peak memory, PNG 1056x1000 from a pipe, KiB" "$png_kib_1k" "" ""
row "peak memory, PNG 1056x$tall_rows, KiB" "$png_kib_tall" "+-1024" "$(flat_memory "$png_kib_tall" "$png_kib_1k")"
echo
row "the photo fitted to $fit_width wide, by method" "stream bytes" "s at $BAUD" ""
row "-----------------------------------------" "------------" "-------" ""
for cost in "${dither_costs[@]}"; do
    read -r method bytes seconds <<< "$cost"
    row "  --dither=$method" "$bytes" "$seconds" ""
done

# Dither methods on real pictures: photographs, a portrait, drawn art,
# smooth gradients, screenshots and fine texture, from Debian packages
# (docs/DEVELOPING.md names them; a picture whose package is missing reads
# n/a). Each fitted to 1056 wide: stream bytes, seconds at 9600 baud, the
# PSNR of the blurred dots against the blurred linear-light grey at sigma 1,
# 2 and 3 (bench/dither_quality), and instructions a pixel of the whole
# process (callgrind, a minute or two for each search; QUALITY_INSTRUCTIONS=0
# leaves them out; never for a budget, whose bisection runs the search
# several times), then the medians over the pictures and the goals the
# line-code dither is held to.
quality_instructions=${QUALITY_INSTRUCTIONS:-1}
quality_pictures=(
    "aqua photograph /usr/share/backgrounds/mate/nature/Aqua.jpg"
    "ladybird photograph /usr/share/backgrounds/mate/nature/LadyBird.jpg"
    "elephants photograph /usr/share/backgrounds/mate/abstract/Elephants.jpg"
    "hopper portrait /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"
    "softwaves drawn-art /usr/share/desktop-base/softwaves-theme/grub/grub-16x9.png"
    "stripes drawn-art /usr/share/backgrounds/xfce/xfce-stripes.png"
    "teal gradient /usr/share/backgrounds/xfce/xfce-teal.jpg"
    "blue gradient /usr/share/backgrounds/xfce/xfce-blue.jpg"
    "kcachegrind screenshot /usr/share/doc/valgrind/html/images/kcachegrind_xtree.png"
    "desktop screenshot /usr/share/plasma/look-and-feel/org.debian.desktop/contents/previews/fullscreenpreview.jpg"
    "wood texture /usr/share/backgrounds/mate/nature/Wood.jpg"
    "meadow texture /usr/share/backgrounds/mate/nature/GreenMeadow.jpg"
)
# A method is its name and graster's options for it: `default` is graster
# as it comes (the look, then the line-code dither for the tone); `wire@ordered`
# is the default given the ordered dither's bytes of the same picture as its
# budget.
quality_methods=(default wire fs atkinson ordered threshold wire@ordered)
"$make_picture" grey 64 64 > probe.pgm
has_wire=0
"$graster" --dither=wire probe.pgm > /dev/null 2>&1 && has_wire=1
has_max_bytes=0
"$graster" --dither=wire --max-bytes=100000 probe.pgm > /dev/null 2>&1 && has_max_bytes=1

# One line a picture and method into quality.txt:
# METHOD PICTURE BYTES SECONDS PSNR1 PSNR2 PSNR3 INSTR_PER_PIXEL (n/a where not measured).
: > quality.txt
for entry in "${quality_pictures[@]}"; do
    read -r name _ path <<< "$entry"
    ordered_bytes=n/a
    for method in "${quality_methods[@]}"; do
        options=(--fit=1056)
        case $method in
        default) ;;
        wire) [ "$has_wire" = 1 ] && options+=(--dither=wire) || options=() ;;
        wire@ordered)
            [ "$has_max_bytes" = 1 ] && [ "$ordered_bytes" != n/a ] &&
                options+=(--max-bytes="$ordered_bytes") || options=() ;;
        *) options+=(--dither="$method") ;;
        esac
        if [ ! -r "$path" ] || [ ${#options[@]} -eq 0 ] ||
            ! "$graster" "${options[@]}" "$path" > quality.stream 2> /dev/null; then
            echo "$method $name n/a n/a n/a n/a n/a n/a" >> quality.txt
            continue
        fi
        bytes=$(wc -c < quality.stream)
        [ "$method" = ordered ] && ordered_bytes=$bytes
        "$graster_decode" quality.stream > quality.pbm
        if ! read -r width height psnr1 psnr2 psnr3 < <("$dither_quality" "$path" quality.pbm 1056); then
            echo "$method $name n/a n/a n/a n/a n/a n/a" >> quality.txt
            continue
        fi
        ir_pixel=n/a
        if [ "$quality_instructions" = 1 ] && [ "$method" != wire@ordered ]; then
            ir=$(instructions "$graster" "${options[@]}" "$path")
            ir_pixel=$(awk -v ir="$ir" -v px=$(( width * height )) \
                'BEGIN { if (ir == "n/a") print "n/a"; else printf "%.0f", ir / px }')
        fi
        echo "$method $name $bytes $(awk -v b="$bytes" -v baud="$BAUD" 'BEGIN { printf "%.1f", b * 10 / baud }')" \
            "$psnr1 $psnr2 $psnr3 $ir_pixel" >> quality.txt
    done
done

# The median of column COLUMN of METHOD's lines, n/a if any picture lacks
# it, with DECIMALS decimals (default 2).
quality_median() {
    awk -v m="$1" -v c="$2" '$1 == m { print $c }' quality.txt | {
        values=$(cat)
        if [ -z "$values" ] || grep -q n/a <<< "$values"; then echo n/a
        else median <<< "$values" | awk -v d="${3:-2}" '{ printf "%." d "f", $1 }'; fi
    }
}
# The median over the pictures of METHOD's bytes as a share of fs's.
bytes_share() {
    awk -v m="$1" '$1 == m { b[$2] = $3 } $1 == "fs" { f[$2] = $3 }
        END { for (p in b) print (b[p] == "n/a" || f[p] == "n/a") ? "n/a" : b[p] / f[p] }' quality.txt | {
        values=$(cat)
        if [ -z "$values" ] || grep -q n/a <<< "$values"; then echo n/a
        else median <<< "$values" | awk '{ printf "%.2f", $1 }'; fi
    }
}
# difference A B: A - B, in dB.
difference() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a") print "n/a"; else printf "%.2f", a - b }'; }
quality_row() { printf '%-12s %-13s %8s %10s %8s %8s %8s %12s\n' "$@"; }

echo
echo "dither methods on ${#quality_pictures[@]} pictures from Debian packages, fitted to 1056 wide"
echo "(PSNR in dB of the blurred dots against the blurred linear-light grey, at sigma 1, 2, 3)"
echo
quality_row "picture" "method" "bytes" "s at $BAUD" "sigma 1" "sigma 2" "sigma 3" "instr/pixel"
for entry in "${quality_pictures[@]}"; do
    read -r name kind _ <<< "$entry"
    awk -v p="$name" '$2 == p' quality.txt | while read -r method _ bytes seconds p1 p2 p3 ir_pixel; do
        quality_row "$name" "$method" "$bytes" "$seconds" "$p1" "$p2" "$p3" "$ir_pixel"
    done
done
echo
quality_row "medians" "method" "bytes" "s at $BAUD" "sigma 1" "sigma 2" "sigma 3" "instr/pixel"
for method in "${quality_methods[@]}"; do
    quality_row "" "$method" "$(quality_median "$method" 3 0)" "$(quality_median "$method" 4 1)" \
        "$(quality_median "$method" 5)" "$(quality_median "$method" 6)" "$(quality_median "$method" 7)" \
        "$(quality_median "$method" 8 0)"
done
echo
for method in default wire atkinson ordered threshold; do
    echo "  $method: bytes a median $(bytes_share "$method")x of fs's"
done

# The goals, on the medians. The default's instructions a pixel (whole
# process) are taken on 4:3 photographs that fit to exactly 1056 x 792,
# each and their median; a picture that fits to another size or is missing
# reads n/a. The search's memory on the first of them.
default_photos=(
    "wood /usr/share/backgrounds/mate/nature/Wood.jpg"
)
wire_share=$(bytes_share default)
wire_sigma2=$(difference "$(quality_median default 6)" "$(quality_median fs 6)")
wire_sigma3=$(difference "$(quality_median default 7)" "$(quality_median fs 7)")
# The photographs one by one: the least sigma-2 PSNR of the default's
# against fs's (the pictures of text are measured for the words they keep,
# below).
worst_sigma2=$(awk '$3 == "n/a" { next } $1 == "default" { d[$2] = $6 } $1 == "fs" { f[$2] = $6 }
    END { worst = "n/a"; for (p in d) if ((p in f) && d[p] != "n/a" && f[p] != "n/a") {
        x = d[p] - f[p]; if (worst == "n/a" || x < worst) worst = x }
        if (worst == "n/a") print worst; else printf "%.2f", worst }' \
    <(grep -v -E ' (kcachegrind|desktop) ' quality.txt))
budget_sigma2=$(difference "$(quality_median wire@ordered 6)" "$(quality_median ordered 6)")
default_rows=()
: > default.txt
search_bytes_pixel=n/a
for entry in "${default_photos[@]}"; do
    read -r name path <<< "$entry"
    ipp_default=n/a
    if [ "$reads_jpeg" = 1 ] && [ -r "$path" ] && "$graster" --fit "$path" > default.stream 2> /dev/null &&
        [ "$("$graster_decode" default.stream 2> /dev/null | head -c 20 | awk 'NR == 2 { print $1 "x" $2 }')" = 1056x792 ]; then
        ir=$(instructions "$graster" --fit "$path")
        ipp_default=$(awk -v ir="$ir" 'BEGIN { if (ir == "n/a") print "n/a"; else printf "%.0f", ir / (1056 * 792) }')
        if [ "$search_bytes_pixel" = n/a ] && [ "$has_wire" = 1 ] && [ -n "$gnu_time" ]; then
            "$gnu_time" -f %M -o peak.kib "$graster" --fit "$path" > /dev/null
            wire_kib=$(tail -n 1 peak.kib)
            "$gnu_time" -f %M -o peak.kib "$graster" --fit --dither=fs "$path" > /dev/null
            fs_kib=$(tail -n 1 peak.kib)
            search_bytes_pixel=$(awk -v w="$wire_kib" -v f="$fs_kib" 'BEGIN { printf "%.1f", (w - f) * 1024 / (1056 * 792) }')
        fi
    fi
    echo "$ipp_default" >> default.txt
    default_rows+=("$name $ipp_default")
done
default_ipp=$(if grep -q n/a default.txt || [ ! -s default.txt ]; then echo n/a; else median < default.txt | awk '{ printf "%.0f", $1 }'; fi)
echo
row "line-code dither, medians" "figure" "goal" "verdict"
row "-------------------------" "------" "----" "-------"
row "default bytes (x fs)" "$wire_share" "<= 0.45" "$(at_most "$wire_share" 0.45)"
row "default sigma-2 PSNR - fs's, dB" "$wire_sigma2" ">= -0.5" "$(at_least "$wire_sigma2" -0.5)"
row "default sigma-3 PSNR - fs's, dB" "$wire_sigma3" ">= 0" "$(at_least "$wire_sigma3" 0)"
row "  every photograph, sigma 2 - fs's, dB" "$worst_sigma2" ">= -0.5" "$(at_least "$worst_sigma2" -0.5)"
row "default at ordered's bytes, sigma 2 - ordered's" "$budget_sigma2" ">= 2" "$(at_least "$budget_sigma2" 2)"
row "default, 4:3 photos 1056x792, instr/pixel, median" "$default_ipp" "<= 5000" "$(at_most "$default_ipp" 5000)"
for entry in "${default_rows[@]}"; do
    read -r name ipp_default <<< "$entry"
    row "  $name" "$ipp_default" "" ""
done
row "memory of the search, bytes/pixel" "$search_bytes_pixel" "<= 16" "$(at_most "$search_bytes_pixel" 16)"

# Deep shadows: a 16-bit ramp from black to white across 1056 columns,
# 96 rows; the first column where each method leaves a white dot. The
# 8 x 8 screen has none below 1/128 of white (column 96 or so); the default
# is to start within a few columns of Floyd-Steinberg.
"$make_picture" ramp 1056 96 > ramp.pgm
# The first column of METHOD's preview with a white pixel (n/a when it
# fails).
first_white() {
    local options=()
    [ "$1" != default ] && options=(--dither="$1")
    if ! "$graster" "${options[@]}" ramp.pgm > ramp.stream 2> /dev/null; then echo n/a; return; fi
    # The raw PBM after its header ("P4\n1056 96\n"), a row of 132 bytes a line.
    "$graster_decode" ramp.stream | tail -c +12 | od -An -v -tu1 -w132 | awk '
        { for (j = 1; j <= NF; ++j) if ($j != 255) {
              for (b = 7; b >= 0; --b) if (int($j / 2 ^ b) % 2 == 0) break
              x = (j - 1) * 8 + 7 - b; if (first == "" || x < first) first = x; break } }
        END { print first == "" ? "none" : first }'
}
ramp_default=$(first_white default)
ramp_fs=$(first_white fs)
ramp_late=$(awk -v d="$ramp_default" -v f="$ramp_fs" 'BEGIN { if (d == "n/a" || f == "n/a" || d == "none" || f == "none") print "n/a"; else print d - f }')
row "deep shadows, first white column: default" "$ramp_default" "" ""
row "  fs, wire, ordered" "$ramp_fs, $(first_white wire), $(first_white ordered)" "" ""
row "  default - fs, columns" "$ramp_late" "-8 to 8" "$(at_most "$ramp_late" 8 0 8)"

# Fills: grey bars labelled inside and flat greys, whether each keeps its
# tone and its label its strokes (bench/fills.py, seconds).
echo
python_pil=python3
[ -x /usr/bin/python3 ] && python_pil=/usr/bin/python3
if "$python_pil" -c 'import PIL, numpy' 2> /dev/null; then
    "$python_pil" "$(dirname "$legibility")/fills.py" "$build_dir"
else
    echo "fills: n/a (needs python3-pil and python3-numpy)"
fi

# Words read: the default and each dither on pictures with text (screens,
# terminals, screenshots, plots, diagrams, web pages, document pages,
# scans, a photograph among text), clean and damaged, read back by OCR from
# graster's preview (bench/legibility.sh, about an hour the first time;
# QUICK=1 for a few minutes); left out where tesseract or ghostscript is
# missing, or with LEGIBILITY=0.
echo
if [ "${LEGIBILITY:-1}" = 1 ] && have tesseract && have gs; then
    bash "$legibility" "$build_dir"
else
    echo "words read: n/a (needs tesseract-ocr, tesseract-ocr-eng, ghostscript and python3-pil)"
fi
