#!/usr/bin/env bash
# Starts the phone simulator with a profile (default lg, an LG phone whose
# identification the device database knows), hands its tty and the
# USB ids of its model to the program as a simulated USB phone, runs the
# program and stops the simulator when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/program-build.sh
profile="${1:-lg}"
[ $# -gt 0 ] && shift
build_program phonesim
out="$(mktemp)"
PHONESIM_PID=
trap '[ -n "$PHONESIM_PID" ] && { kill "$PHONESIM_PID" 2>/dev/null; wait "$PHONESIM_PID" 2>/dev/null; }; rm -f "$out"; true' EXIT
start_phonesim "$profile" "$out"
echo "simulated $profile phone on $PHONESIM_TTY ${PHONESIM_IDS:+(USB $PHONESIM_IDS)}"
echo "unplug it with: kill -USR1 $PHONESIM_PID; plug it back with: kill -USR2 $PHONESIM_PID"
MARVESTO_SIMULATED_USB="$PHONESIM_TTY${PHONESIM_IDS:+ $PHONESIM_IDS}" scripts/run.sh "$@"
