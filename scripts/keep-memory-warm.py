#!/usr/bin/env python3
"""Reads every page the named processes hold, once a second, until stopped.

A measuring aid for scripts/gui-gaps.sh (GUI_GAPS_WARM=1): on a virtual
machine whose host takes back guest memory left alone for a few seconds,
the first step after any pause pays for every page it touches again
(microseconds each), however little it does. Kept warm, the walk shows the
program's own cost; walked without, what such a machine adds.

keep-memory-warm.py NAME... (process names, as pgrep -x takes them)
"""
import os
import subprocess
import sys
import time

CHUNK = 1 << 20


def pids(names):
    found = []
    for name in names:
        out = subprocess.run(["pgrep", "-x", name], capture_output=True, text=True).stdout
        found += [int(p) for p in out.split()]
    return found


def read_all(pid):
    try:
        maps = open(f"/proc/{pid}/maps").read().splitlines()
        mem = os.open(f"/proc/{pid}/mem", os.O_RDONLY)
    except OSError:
        return
    try:
        for line in maps:
            fields = line.split()
            if not fields[1].startswith("r") or (len(fields) > 5 and fields[5] in ("[vvar]", "[vsyscall]", "[vvar_vclock]")):
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            at = start
            while at < end:
                try:
                    os.pread(mem, min(CHUNK, end - at), at)
                except OSError:
                    break
                at += CHUNK
    finally:
        os.close(mem)


def main():
    names = sys.argv[1:]
    while True:
        for pid in pids(names):
            read_all(pid)
        time.sleep(1)


if __name__ == "__main__":
    main()
