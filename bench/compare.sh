#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures graster beside its own start-up, cat, gzip -1 and zstd -1, and
# prints one table with the goals each figure is held to.
#
#   cmake --workflow --preset bench && bench/compare.sh [BUILD_DIR]
#
# BUILD_DIR (default build/bench) holds graster and bench/make_picture, which
# writes the pictures: a dithered and a text page of 1056x1000, a text strip
# of 1056x100000 (about 13 MB), a 1x1 picture for the start-up floor, and
# five full pages (1056x1366) of each kind cut from one tall picture, whose
# median is held to the per-pixel goals.
#
# Public tools only: hyperfine for wall time where it is installed, else
# repeated GNU time (/usr/bin/time); valgrind's callgrind for instruction
# counts, which stay put on a busy machine where wall time does not; GNU time
# for peak resident memory. RUNS scales the number of timed runs (default
# 200 for the pages, a tenth of that for the strip).
set -euo pipefail

build=${1:-build/bench}
graster=$(realpath "$build/graster")
make_picture=$(realpath "$build/bench/make_picture")
runs=${RUNS:-200}
strip_runs=$(( runs / 10 > 3 ? runs / 10 : 3 ))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$make_picture" text 1 1 > one.pbm
"$make_picture" dithered 1056 1000 > dithered.pbm
"$make_picture" text 1056 1000 > text.pbm
"$make_picture" text 1056 100000 > strip.pbm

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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }
# at_most VALUE LIMIT [OTHER SPREAD]: VALUE <= LIMIT, and within SPREAD of OTHER.
at_most() {
    awk -v v="$1" -v limit="$2" -v other="${3:-}" -v spread="${4:-}" 'BEGIN {
        if (v == "n/a" || other == "n/a") { print "n/a"; exit }
        ok = v + 0 <= limit + 0
        if (spread != "") ok = ok && v - other <= spread + 0 && other - v <= spread + 0
        print ok ? "met" : "NOT met" }'
}
row() { printf '%-44s %14s %12s  %s\n' "$@"; }

echo "graster $("$graster" --version | cut -d' ' -f2) on $(uname -m), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wall time: $(have hyperfine && echo "hyperfine, median of $runs runs (strip $strip_runs)" || echo "GNU time, median of 11 batches")"
echo

# Instructions per pixel.
floor_ir=$(instructions "$graster" one.pbm)
ipp() {
    local ir
    ir=$(instructions "$graster" "$1")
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

row "measure" "figure" "goal" "verdict"
row "-------" "------" "----" "-------"
row "instructions/pixel, dithered 1056x1000" "$ipp_dithered" "<= 1.5" "$(at_most "$ipp_dithered" 1.5)"
row "instructions/pixel, text 1056x1000" "$ipp_text" "<= 0.4" "$(at_most "$ipp_text" 0.4)"
row "instructions/pixel, text strip 1056x100000" "$ipp_strip" "" ""
row "text pages 1056x1366, instr/pixel, median" "$text_whole" "<= 0.30" "$(at_most "$text_whole" 0.30)"
row "  the same above the floor" "$text_above" "" ""
row "dithered pages 1056x1366, instr/pixel, median" "$dithered_whole" "<= 0.8" "$(at_most "$dithered_whole" 0.8)"
row "  the same above the floor" "$dithered_above" "" ""
zstd_x=$(ratio "$graster_page_ir" "$zstd_ir")
row "text page, instructions (x zstd -1)" "$graster_page_ir ($zstd_x)" "<= 0.5x" "$(at_most "$zstd_x" 0.5)"
row "  zstd -1 on the same page, instructions" "$zstd_ir" "" ""
row "start-up floor (1x1), instructions" "$floor_ir" "<= 150000" "$(at_most "$floor_ir" 150000)"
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
row "peak memory, 1,000 rows from a pipe, KiB" "$kib_1k" "< 2048" "$(at_most "$kib_1k" 2047)"
row "peak memory, 1,000,000 rows from a pipe, KiB" "$kib_1m" "< 2048, +-256" \
    "$(at_most "$kib_1m" 2047 "$kib_1k" 256)"
