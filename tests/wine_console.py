# SPDX-License-Identifier: MIT
"""A cross-built graster.exe under Wine: file names outside ASCII, and two
Ctrl-C on a console.

- A picture whose name is not ASCII (nor in any one code page), written with
  -o to such a name, gives the stream that standard output gets: the
  programs' manifest makes UTF-8 their code page.
- Two Ctrl-C typed at the console while graster waits for its picture end
  the run with status 130 and leave no new file behind: the new file is open
  for shared deletion, so the second stop's DeleteFile removes it. The quit
  message names the file as it is (messages reach a console as UTF-16).

Wine gives a program a console when its standard output is a terminal: here
a pseudo-terminal, at which the test types Ctrl-C. (Wine 8 cannot cancel a
read another thread waits in, so the first Ctrl-C cannot end a stalled read
under Wine; the second, which quits at once, can. A Wine that can cancel
the read ends the run at the first.)

  wine_console.py EMULATOR... -- graster.exe
Exits 0 when all is well, 1 with the reasons on standard error.
"""
import fcntl
import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import time

RUN_LIMIT = 60  # seconds a run may take on a loaded machine
PICTURE = b"P1 16 4\n" + b"1111000011110000\n0000111100001111\n" * 2


def names_outside_ascii(command, work):
    picture = os.path.join(work, "bänner-日本.pbm")
    target = os.path.join(work, "strëam-日本.out")
    with open(picture, "wb") as out:
        out.write(PICTURE)
    expected = subprocess.run(command + [picture], capture_output=True, timeout=RUN_LIMIT)
    run = subprocess.run(command + ["-o", target, picture], capture_output=True, timeout=RUN_LIMIT)
    failures = []
    if expected.returncode != 0 or not expected.stdout:
        failures.append("the picture to standard output: status %d, %r" % (expected.returncode, expected.stderr))
    if run.returncode != 0:
        failures.append("-o to a name outside ASCII: status %d, %r" % (run.returncode, run.stderr))
    elif not os.path.exists(target):
        failures.append("-o wrote none of %r: %r" % (target, os.listdir(work)))
    else:
        with open(target, "rb") as written:
            if written.read() != expected.stdout:
                failures.append("-o to a name outside ASCII wrote another stream than standard output got")
    left = [name for name in os.listdir(work) if name.startswith(".")]
    if left:
        failures.append("left behind: %r" % left)
    return failures


def two_stops_on_a_console(command, work):
    fifo = os.path.join(work, "slow.pbm")
    target = os.path.join(work, "öut.stream")
    os.mkfifo(fifo)
    master, terminal = pty.openpty()
    run = subprocess.Popen(
        command + ["-o", target, fifo], stdin=terminal, stdout=terminal, stderr=terminal, start_new_session=True,
        preexec_fn=lambda: fcntl.ioctl(1, termios.TIOCSCTTY, 0))
    os.close(terminal)
    writer = os.open(fifo, os.O_WRONLY)
    shown = b""

    def read_console(seconds):
        nonlocal shown
        ready, _, _ = select.select([master], [], [], seconds)
        if ready:
            try:
                shown += os.read(master, 65536)
            except OSError:
                pass

    failures = []
    try:
        # The header and a row: graster has made its new file and waits for
        # the rest of the picture.
        os.write(writer, PICTURE[:25])
        deadline = time.time() + RUN_LIMIT
        while time.time() < deadline and not any(name.startswith(".") for name in os.listdir(work)):
            read_console(0.1)
        if not any(name.startswith(".") for name in os.listdir(work)):
            return ["no new file while the picture comes: %r" % os.listdir(work)]
        # Ctrl-C until the run ends: the first asks for a stop, the next
        # quits at once.
        stops = 0
        while time.time() < deadline and run.poll() is None:
            os.write(master, b"\x03")
            stops += 1
            end = time.time() + 1
            while time.time() < end and run.poll() is None:
                read_console(0.1)
        read_console(0.5)
        status = run.poll()
        if status is None:
            run.kill()
            return ["Ctrl-C did not end the run: %r" % shown]
        if status != 130:
            failures.append("status %d after %d Ctrl-C: %r" % (status, stops, shown))
        left = [name for name in os.listdir(work) if name != "slow.pbm"]
        if left:
            failures.append("left behind after %d stops: %r" % (stops, left))
        # A Wine that can cancel the read ends the run at the first stop.
        said = ("graster: quit at once: %s is left as it was" % target if stops > 1 else
                "graster: interrupted after row 1 of 4").encode()
        if said not in shown.replace(b"\r", b""):
            failures.append("not said after %d stops: %r in %r" % (stops, said, shown))
    finally:
        os.close(writer)
        os.close(master)
    return failures


def without_env_wrapper(command):
    """The emulator as CMake gives it runs Wine under `cmake -E env VAR=...`,
    which a Ctrl-C at the terminal would end too: the variables are set here
    and Wine is started directly."""
    if len(command) > 2 and command[1:3] == ["-E", "env"]:
        rest = command[3:]
        while rest and "=" in rest[0] and not rest[0].startswith("-"):
            name, value = rest.pop(0).split("=", 1)
            os.environ[name] = value
        return rest
    return command


def main():
    split = sys.argv.index("--")
    command = without_env_wrapper(sys.argv[1:split]) + [sys.argv[split + 1]]
    failures = []
    for check in (names_outside_ascii, two_stops_on_a_console):
        with tempfile.TemporaryDirectory() as work:
            failures += ["%s: %s" % (check.__name__, failure) for failure in check(command, work)]
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
