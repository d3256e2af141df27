# SPDX-License-Identifier: MIT
"""A cross-built graster.exe drives a COM port under Wine.

Wine maps the port comN of its dosdevices folder to a Unix device; here that
is a pseudo-terminal, so the port's state as graster sets it shows in the
terminal's settings. Checks, for -o COMn and -o \\\\.\\COMn: the bytes on the
line are the stream graster writes to a pipe; during the run the line runs at
--speed, raw, with the flow control asked for; afterwards it is back at its
own speed. Also what Wine can show of Windows' own errors: a new file that
cannot take the name of a folder says why in the system's words.

(Wine opens a COM port for any number of programs at once, so a port in use
by another cannot be shown here; nor can Ctrl-C reach a program without a
console.)

  wine_com_port.py EMULATOR... -- graster.exe
Exits 0 when all is well, 77 (skipped) when Wine has no dosdevices folder.
"""
import os
import pty
import re
import random
import select
import subprocess
import sys
import tempfile
import termios
import time

RUN_LIMIT = 60  # seconds a run may take on a loaded machine
PORT = "com42"  # unlikely to be taken; removed at the end


def noise_picture(path):
    # More than a pseudo-terminal holds, so the run is still writing while
    # the settings are read.
    width, height = 1056, 400
    rng = random.Random(7)
    with open(path, "wb") as out:
        out.write(b"P4\n%d %d\n" % (width, height))
        out.write(bytes(rng.getrandbits(8) for _ in range(width // 8 * height)))


def run_on_port(command, port_name, extra, picture):
    master, terminal = pty.openpty()
    link = os.path.join(dosdevices, PORT)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(terminal), link)
    try:
        settings = termios.tcgetattr(terminal)
        settings[4] = settings[5] = termios.B2400
        termios.tcsetattr(terminal, termios.TCSANOW, settings)
        before = termios.tcgetattr(terminal)
        run = subprocess.Popen(command + ["-o", port_name] + extra + [picture], stderr=subprocess.PIPE)
        ready, _, _ = select.select([master], [], [], RUN_LIMIT)
        if not ready:
            run.kill()
            return None, None, None, b"no bytes on the line"
        time.sleep(0.3)
        during = termios.tcgetattr(terminal)
        received = b""
        deadline = time.time() + RUN_LIMIT
        while time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.5)
            if ready:
                received += os.read(master, 65536)
            elif run.poll() is not None:
                break
        if run.poll() is None:
            run.kill()
        after = termios.tcgetattr(terminal)
        return received, during, (before, after), run.stderr.read()
    finally:
        os.remove(link)
        os.close(master)
        os.close(terminal)


dosdevices = ""


def rename_failure(command, work, picture):
    # The whole stream is written beside the folder, then cannot replace it:
    # the message is the system's reason for the failed rename (GetLastError),
    # not whatever errno held.
    folder = os.path.join(work, "a-folder")
    os.mkdir(folder)
    run = subprocess.run(command + ["-o", folder, picture], capture_output=True)
    # Wine's own diagnostics ("0044:err:...") are not graster's.
    lines = [line for line in run.stderr.decode(errors="replace").splitlines()
             if not re.match(r"[0-9a-f]{4}:(fixme|err|warn|trace):", line)]
    prefix = "graster: %s: " % folder
    if run.returncode != 1 or len(lines) != 1 or not lines[0].startswith(prefix):
        return ["-o a folder: status %d, standard error %r" % (run.returncode, lines)]
    reason = lines[0][len(prefix):]
    if reason in ("", "No error", "Success") or not reason.isprintable():
        return ["-o a folder: no reason given: %r" % lines[0]]
    if sorted(os.listdir(work)) != sorted(["a-folder", os.path.basename(picture)]):
        return ["-o a folder: files left: %r" % os.listdir(work)]
    return []


def main():
    global dosdevices
    split = sys.argv.index("--")
    command = sys.argv[1:split] + [sys.argv[split + 1]]
    environment = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    dosdevices = os.path.join(environment, "dosdevices")
    faults = []
    with tempfile.TemporaryDirectory() as work:
        picture = os.path.join(work, "noise.pbm")
        noise_picture(picture)
        expected = subprocess.run(command + [picture], capture_output=True, check=True).stdout
        if not os.path.isdir(dosdevices):
            print("no Wine dosdevices folder at", dosdevices)
            return 77
        cases = [
            (PORT.upper(), ["--speed=19200"], termios.B19200, termios.IXON, 0),
            ("\\\\.\\" + PORT.upper(), ["--speed=9600", "--flow=rts"], termios.B9600, 0, termios.CRTSCTS),
        ]
        for port_name, extra, speed, iflag, cflag in cases:
            name = " ".join(["-o", port_name] + extra)
            received, during, settings, err = run_on_port(command, port_name, extra, picture)
            if during is None:
                faults.append("%s: %s" % (name, err))
                continue
            if received != expected:
                faults.append("%s: %d bytes on the line, %d sent to a pipe" % (name, len(received), len(expected)))
            if err:
                faults.append("%s: standard error %r" % (name, err))
            if during[5] != speed:
                faults.append("%s: speed %o during the run" % (name, during[5]))
            if during[1] & termios.OPOST or during[3] & termios.ICANON:
                faults.append("%s: the line is not raw during the run" % name)
            if during[0] & termios.IXON != iflag or during[2] & termios.CRTSCTS != cflag:
                faults.append("%s: flow control %o %o during the run" % (name, during[0], during[2]))
            before, after = settings
            if after[5] != before[5]:
                faults.append("%s: speed %o after the run, %o before" % (name, after[5], before[5]))
        faults += rename_failure(command, work, picture)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
