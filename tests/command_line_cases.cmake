# SPDX-License-Identifier: MIT
# The programs' command lines and their answers: exit status, standard output
# and the whole of standard error. The one table of them: each case is a
# CTest test of its own, command_line.PROGRAM.NAME, run by the plain CMake
# script command_line.cmake, so that a cross-built program answers through
# its emulator (Wine, qemu) and must answer exactly as the native one: the
# same statuses, the program's own name without ".exe", the C runtime's
# reasons for failed opens, LF-only lines.
#
# Plain CMake, so that CMake reads it; the names it may use:
#   ${VERSION}  the project's version
#   ${GOLDEN}   tests/golden, the pictures and their streams
#   ${WORK}     a folder of the run's own, empty but for the files below
#
# command_line_file(NAME TEXT)
#   writes TEXT to ${WORK}/NAME before the cases run.
# command_line_case(PROGRAM NAME [ARGS arg...] [STDIN text | STDIN_FILE path]
#                   STATUS n [OUT text | OUT_HEX "hex" | OUT_BEGINS text | OUT_ANY]
#                   [ERR text] [ERR_ON_WINDOWS text] [NOT_ON_WINDOWS])
#   runs PROGRAM (graster or graster-decode) with ARGS, TEXT or the file on
#   standard input (else empty), and checks the exit status, standard output
#   (exact, exact bytes as hex, its start, or only that there is some; empty
#   when none is named) and standard error (exact; empty when not named).
#   ERR_ON_WINDOWS: standard error of the Windows program where it differs
#   (it reads more picture formats, through the system's codecs).
#   NOT_ON_WINDOWS: the Windows C runtime gives another reason (its fopen
#   says "Permission denied" for a folder).
# Text cannot hold bytes that CMake's strings cannot (NUL, \x escapes):
# cases that need such input stay in the C++ tests.

set(GRASTER_USAGE "usage: graster [options] [picture]\nTry 'graster --help' for more information.\n")
set(DECODE_USAGE "usage: graster-decode [--info | --png] [streamfile]\nTry 'graster-decode --help' for more information.\n")
set(FIT_TAKES "graster: --fit takes WIDTHxHEIGHT, WIDTH or xHEIGHT, the width from 1 to 1056")

command_line_file(good.pbm "P1 8 1\n10000001\n")
# The widest picture the terminal's raster holds, and one pixel more.
string(REPEAT "1" 1056 widest_row)
command_line_file(widest.pbm "P1 1056 1\n${widest_row}\n")
command_line_file(wide.pbm "P4 1057 1\n")

# graster
command_line_case(graster named ARGS ${WORK}/good.pbm STATUS 0 OUT_ANY)
command_line_case(graster clear-first ARGS -c ${WORK}/good.pbm STATUS 0 OUT_ANY)
command_line_case(graster option-after-picture ARGS ${WORK}/good.pbm -c STATUS 0 OUT_ANY)
command_line_case(graster after-double-dash ARGS -- ${WORK}/good.pbm STATUS 0 OUT_ANY)
command_line_case(graster widest ARGS ${WORK}/widest.pbm STATUS 0 OUT_ANY)
command_line_case(graster help ARGS --help STATUS 0 OUT_BEGINS "usage: graster [options] [picture]\n")
command_line_case(graster help-short ARGS -h STATUS 0 OUT_BEGINS "usage: graster [options] [picture]\n")
command_line_case(graster help-combined ARGS -ch STATUS 0 OUT_BEGINS "usage: graster [options] [picture]\n")
# --help wins wherever it stands, over a bad option too.
command_line_case(graster help-last ARGS -x ${WORK}/good.pbm --help STATUS 0
  OUT_BEGINS "usage: graster [options] [picture]\n")
command_line_case(graster version ARGS --version STATUS 0 OUT "graster ${VERSION}\n")
command_line_case(graster version-abbreviated ARGS --vers STATUS 0 OUT "graster ${VERSION}\n")
command_line_case(graster version-with-value ARGS --version=2 STATUS 2
  ERR "graster: option '--version' takes no value\n${GRASTER_USAGE}")
command_line_case(graster unknown-option ARGS -x STDIN "P1 1 1 1" STATUS 2
  ERR "graster: unknown option '-x'\n${GRASTER_USAGE}")
command_line_case(graster unknown-combined-option ARGS -cx STDIN "P1 1 1 1" STATUS 2
  ERR "graster: unknown option '-x'\n${GRASTER_USAGE}")
command_line_case(graster unknown-long-option ARGS --colour STATUS 2
  ERR "graster: unknown option '--colour'\n${GRASTER_USAGE}")
command_line_case(graster empty-name ARGS "" STATUS 2
  ERR "graster: an empty name names no file; use - for standard input\n${GRASTER_USAGE}")
command_line_case(graster two-pictures ARGS ${WORK}/good.pbm ${WORK}/good.pbm STATUS 2
  ERR "graster: more than one picture named; graster converts one at a time\n${GRASTER_USAGE}")
command_line_case(graster fit-zero ARGS --fit=0 STATUS 2 ERR "${FIT_TAKES}, not '0'\n${GRASTER_USAGE}")
command_line_case(graster fit-too-wide ARGS --fit=1057x10 STATUS 2 ERR "${FIT_TAKES}, not '1057x10'\n${GRASTER_USAGE}")
command_line_case(graster fit-no-height ARGS --fit=100x STATUS 2 ERR "${FIT_TAKES}, not '100x'\n${GRASTER_USAGE}")
# --fit's value is optional, so it is only taken after "=": a size as the
# next word is what the user meant, and the error says how to give it; any
# other next word is a picture.
command_line_case(graster fit-value-apart ARGS --fit 100x50 ${WORK}/good.pbm STATUS 2
  ERR "graster: option '--fit' takes its value after an '=': --fit=100x50\n${GRASTER_USAGE}")
command_line_case(graster fit-value-apart-alone ARGS --fit 640x480 STATUS 2
  ERR "graster: option '--fit' takes its value after an '=': --fit=640x480\n${GRASTER_USAGE}")
command_line_case(graster fit-then-picture ARGS --fit ${WORK}/good.pbm STATUS 0 OUT_ANY)
command_line_case(graster fit ARGS --fit=100x50 ${WORK}/good.pbm STATUS 0 OUT_ANY)
command_line_case(graster dither-unknown ARGS --dither=blue STATUS 2
  ERR "graster: --dither takes auto, wire, fs, atkinson, ordered or threshold, not 'blue'\n${GRASTER_USAGE}")
command_line_case(graster dither-no-value ARGS --dither STATUS 2
  ERR "graster: option '--dither' needs a value\n${GRASTER_USAGE}")
command_line_case(graster threshold-above ARGS --threshold=101 STATUS 2
  ERR "graster: --threshold takes a percentage from 0 to 100, not '101'\n${GRASTER_USAGE}")
command_line_case(graster page-zero ARGS --page=0 STATUS 2
  ERR "graster: --page takes a page or frame number from 1, not '0'\n${GRASTER_USAGE}")
command_line_case(graster page-of-a-pbm ARGS --page=2 ${WORK}/good.pbm STATUS 1
  ERR "graster: ${WORK}/good.pbm: --page=2: the picture has only 1 page\n")
command_line_case(graster page-one-of-a-pbm ARGS --page=1 ${WORK}/good.pbm STATUS 0 OUT_ANY)
set(MAX_BYTES_TAKES "graster: --max-bytes takes a number of bytes from 1 up")
command_line_case(graster max-bytes-zero ARGS --max-bytes=0 STATUS 2 ERR "${MAX_BYTES_TAKES}, not '0'\n${GRASTER_USAGE}")
command_line_case(graster max-bytes-word ARGS --max-bytes=lots STATUS 2
  ERR "${MAX_BYTES_TAKES}, not 'lots'\n${GRASTER_USAGE}")
command_line_case(graster max-bytes-no-value ARGS --max-bytes STATUS 2
  ERR "graster: option '--max-bytes' needs a value\n${GRASTER_USAGE}")
set(MAX_TIME_TAKES "graster: --max-time takes seconds above 0, such as 30 or 2.5")
command_line_case(graster max-time-zero ARGS --max-time=0.000 STATUS 2 ERR "${MAX_TIME_TAKES}, not '0.000'\n${GRASTER_USAGE}")
command_line_case(graster max-time-negative ARGS --max-time=-3 STATUS 2 ERR "${MAX_TIME_TAKES}, not '-3'\n${GRASTER_USAGE}")
command_line_case(graster max-time-fine ARGS --max-time=1.2345 STATUS 2 ERR "${MAX_TIME_TAKES}, not '1.2345'\n${GRASTER_USAGE}")
command_line_case(graster max-time-point ARGS --max-time=3. STATUS 2 ERR "${MAX_TIME_TAKES}, not '3.'\n${GRASTER_USAGE}")
command_line_case(graster max-time-unit ARGS --max-time=30s STATUS 2 ERR "${MAX_TIME_TAKES}, not '30s'\n${GRASTER_USAGE}")
command_line_case(graster background-unknown ARGS --background=grey STATUS 2
  ERR "graster: --background takes white or black, not 'grey'\n${GRASTER_USAGE}")
# --reset: 265 NULs (the most coded bytes a cut record may still wait for,
# and the count byte 0 after it), then the closing sequences; no picture.
string(REPEAT "00 " 265 reset_fill)
command_line_case(graster reset ARGS --reset STATUS 0 OUT_HEX "${reset_fill} 1B 5C 1B 74")
command_line_case(graster reset-to-file ARGS --reset -o ${WORK}/reset.bin STATUS 0)
command_line_case(graster reset-with-picture ARGS --reset ${WORK}/good.pbm STATUS 2
  ERR "graster: --reset sends no picture; name none\n${GRASTER_USAGE}")
command_line_case(graster reset-with-info ARGS --info --reset STATUS 2
  ERR "graster: --reset sends no picture; it takes no --info\n${GRASTER_USAGE}")
# --preview draws and sends nothing: it goes with no other end of the stream,
# either way round, in every build.
command_line_case(graster preview-with-output ARGS --preview -o ${WORK}/p.bin ${WORK}/good.pbm STATUS 2
  ERR "graster: --preview sends nothing; it takes no -o\n${GRASTER_USAGE}")
command_line_case(graster output-with-preview ARGS -o ${WORK}/p.bin --preview=symbols ${WORK}/good.pbm STATUS 2
  ERR "graster: --preview sends nothing; it takes no -o\n${GRASTER_USAGE}")
command_line_case(graster preview-with-info ARGS --info --preview ${WORK}/good.pbm STATUS 2
  ERR "graster: --preview draws the stream and --info counts it: give one\n${GRASTER_USAGE}")
command_line_case(graster preview-with-reset ARGS --preview --reset STATUS 2
  ERR "graster: --reset sends no picture; it takes no --preview\n${GRASTER_USAGE}")
command_line_case(graster preview-unknown-mode ARGS --preview=ascii ${WORK}/good.pbm STATUS 2
  ERR "graster: --preview takes sixel, kitty, iterm or symbols, or nothing to guess, not 'ascii'\n${GRASTER_USAGE}")
set(CROP_TAKES "graster: --crop takes WIDTHxHEIGHT+X+Y, such as 800x600+100+50")
command_line_case(graster crop-no-height ARGS --crop=800 STATUS 2 ERR "${CROP_TAKES}, not '800'\n${GRASTER_USAGE}")
command_line_case(graster crop-zero ARGS --crop=0x10+1+1 STATUS 2 ERR "${CROP_TAKES}, not '0x10+1+1'\n${GRASTER_USAGE}")
command_line_case(graster crop-one-place ARGS --crop=5x5+3 STATUS 2 ERR "${CROP_TAKES}, not '5x5+3'\n${GRASTER_USAGE}")
command_line_case(graster crop-negative ARGS --crop=5x5+-1+0 STATUS 2 ERR "${CROP_TAKES}, not '5x5+-1+0'\n${GRASTER_USAGE}")
command_line_case(graster crop-top-left ARGS --crop=4x1 ${WORK}/good.pbm STATUS 0 OUT_ANY)
command_line_case(graster crop-outside ARGS --crop=1x1+8+0 ${WORK}/good.pbm STATUS 1
  ERR "graster: ${WORK}/good.pbm: --crop=1x1+8+0: the picture is only 8 x 1\n")
command_line_case(graster rotate-45 ARGS --rotate=45 STATUS 2
  ERR "graster: --rotate takes 90, 180 or 270 (degrees clockwise), not '45'\n${GRASTER_USAGE}")
command_line_case(graster rotate ARGS --rotate=90 ${WORK}/good.pbm STATUS 0 OUT_ANY)
command_line_case(graster missing ARGS ${WORK}/nosuch.pbm STATUS 1
  ERR "graster: ${WORK}/nosuch.pbm: No such file or directory\n")
command_line_case(graster folder ARGS ${WORK} STATUS 1 ERR "graster: ${WORK}: Is a directory\n" NOT_ON_WINDOWS)
# -o naming the picture itself: refused, on Windows too (the file's identity
# on its volume there); the other -o cases are in output_file_test.cpp.
command_line_file(self.pbm "P1 8 1\n10000001\n")
command_line_case(graster output-is-the-picture ARGS -o ${WORK}/self.pbm ${WORK}/self.pbm STATUS 1
  ERR "graster: ${WORK}/self.pbm: is the picture being converted; -o must name another file\n")
command_line_case(graster empty-input STATUS 1 ERR "graster: standard input: empty input, not a picture\n")
command_line_case(graster not-a-picture STDIN "%PDF-1.7" STATUS 1
  ERR "graster: standard input: not a picture graster reads (PBM, PGM, PPM, PAM, PNG, JPEG, GIF, TIFF or WebP)\n"
  ERR_ON_WINDOWS "graster: standard input: not a picture graster reads (PBM, PGM, PPM, PAM, PNG, JPEG, GIF, TIFF, BMP or WebP)\n")
command_line_case(graster grey-picture STDIN "P5 1 1 255\n0" STATUS 0 OUT_ANY)
command_line_case(graster grey-picture-streamed ARGS --dither=fs STDIN "P5 2 1 255\nA" STATUS 1 OUT_ANY
  ERR "graster: standard input: picture ends in row 1 of 1\n")
command_line_case(graster over-budget ARGS --max-bytes=40 STDIN "P5 2 1 255\nAB" STATUS 1
  ERR "graster: standard input: no stream fits the budget; the smallest is 43 bytes (0.0 seconds at 9600 baud); no width down to --fit=1 meets it\n")
# A grey picture is read whole before its dots are chosen: nothing is sent.
command_line_case(graster grey-picture-short STDIN "P5 2 1 255\nA" STATUS 1
  ERR "graster: standard input: picture ends in row 1 of 1\n")
command_line_case(graster header-ends STDIN "P1 2 " STATUS 1
  ERR "graster: standard input: header ends before the height\n")
command_line_case(graster too-wide STDIN "P4 1057 1\n" STATUS 1
  ERR "graster: standard input: picture is 1057 pixels wide; the terminal's raster holds at most 1056; --fit scales it down\n")
command_line_case(graster too-wide-named ARGS ${WORK}/wide.pbm STATUS 1
  ERR "graster: ${WORK}/wide.pbm: picture is 1057 pixels wide; the terminal's raster holds at most 1056; --fit scales it down\n")
command_line_case(graster bad-pixel STDIN "P1 1 3\n1 0 2" STATUS 1 OUT_ANY
  ERR "graster: standard input: bad pixel '2' in row 3 (plain PBM pixels are 0 or 1)\n")
# Row data that fails after output has begun still ends the raster (the last
# four bytes), so that the terminal leaves raster mode before the shell
# writes to it again.
command_line_case(graster rows-end-early STDIN "P1 8 4\n11111111\n11111111\n1111" STATUS 1
  OUT_HEX "1B 31 1B 0C 1B 72 1B 5B 3D 31 31 6C 1B 50 30 3B 31 3B 30 3B 34 3B 31 3B 34 3B 38 3B 31 21 52 31 2F
           3F 33 2F C0 FF 00 33 2F C0 00 00 1B 5C 1B 74"
  ERR "graster: standard input: picture ends in row 3 of 4\n")

# graster-decode, on the stream of the 10 x 3 picture: the picture comes back
# as wide as the raster, 16 pixels, its pad bits white.
set(stream ${GOLDEN}/ten-by-three.stream)
set(picture_hex "50 34 0A 31 36 20 33 0A AA C0 AA C0 00 00")
command_line_case(graster-decode named ARGS ${stream} STATUS 0 OUT_HEX "${picture_hex}")
command_line_case(graster-decode standard-input STDIN_FILE ${stream} STATUS 0 OUT_HEX "${picture_hex}")
command_line_case(graster-decode dash ARGS - STDIN_FILE ${stream} STATUS 0 OUT_HEX "${picture_hex}")
command_line_case(graster-decode after-double-dash ARGS -- ${stream} STATUS 0 OUT_HEX "${picture_hex}")
command_line_case(graster-decode info ARGS --info ${stream} STATUS 0 OUT_ANY)
command_line_case(graster-decode help ARGS --help STATUS 0 OUT_BEGINS "usage: graster-decode [--info | --png] [streamfile]\n")
command_line_case(graster-decode help-short ARGS -h STATUS 0 OUT_BEGINS "usage: graster-decode [--info | --png] [streamfile]\n")
command_line_case(graster-decode version ARGS --version STATUS 0 OUT "graster-decode ${VERSION}\n")
command_line_case(graster-decode unknown-option ARGS -c STDIN_FILE ${stream} STATUS 2
  ERR "graster-decode: unknown option '-c'\n${DECODE_USAGE}")
command_line_case(graster-decode two-streams ARGS ${stream} ${stream} STATUS 2
  ERR "graster-decode: more than one stream named; graster-decode reads one at a time\n${DECODE_USAGE}")
command_line_case(graster-decode missing ARGS ${WORK}/nosuch.stream STATUS 1
  ERR "graster-decode: ${WORK}/nosuch.stream: No such file or directory\n")
command_line_case(graster-decode folder ARGS ${WORK} STATUS 1 ERR "graster-decode: ${WORK}: Is a directory\n"
  NOT_ON_WINDOWS)
command_line_case(graster-decode empty-input STATUS 1
  ERR "graster-decode: standard input: offset 0: expected set-up sequence 1 of 4 (ESC \"1\"), found the end of the stream\n")
