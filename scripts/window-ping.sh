#!/usr/bin/env bash
# How quickly the main window answers while a phone connects, as a window
# manager sees it: the RelWithDebInfo build under Xvfb with a simulated LG
# phone on a tty, a fresh home and session bus; Add Phone, then
# scripts/window-ping.c sends the main window _NET_WM_PING again and again from
# a few seconds before the double click on the phone until its window has
# opened and its first sync sheet shows, and reports the round trips beside
# the program's GUI-thread gaps (MARVESTO_GUI_GAP_PROBE) and the machine's
# load. Figures, not a test. Usage:
#   scripts/window-ping.sh [new folder for the logs]
# WINDOW_PING_RUNS=N connects N times, each in a fresh home (default 3), and
# WINDOW_PING_SECONDS how long each run pings (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-$(mktemp -d -t window-ping.XXXXXX)}"
if [ -e "$work/run-1" ]; then
    echo "window-ping: $work holds an earlier run; give a new folder" >&2
    exit 1
fi
. scripts/program-build.sh
scripts/install-deps.sh
build_program marvesto-lg phonesim
program="${WINDOW_PING_PROGRAM:-build/src/app/marvesto-lg}"
mkdir -p "$work"
cc -O2 -o "$work/window-ping" scripts/window-ping.c -lxcb

PHONESIM_PID= XVFB_PID= BUS_PID= APP_PID= PING_PID=
stop() {
    local pid
    for pid in "$PING_PID" "$APP_PID" "$PHONESIM_PID" "$XVFB_PID" "$BUS_PID"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    PHONESIM_PID= XVFB_PID= BUS_PID= APP_PID= PING_PID=
}
trap stop EXIT

# run N: one connect in a fresh home, its figures in $work/run-N.
run() {
    local dir="$work/run-$1" display= main= id sheet
    mkdir -p "$dir/home"
    for n in $(seq 141 190); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
    done
    [ -n "$display" ] || { echo "window-ping: no free X display" >&2; return 1; }
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    XVFB_PID=$!
    export DISPLAY="$display"
    for _ in $(seq 600); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    local bus
    bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
    export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
    BUS_PID="$(sed -n 2p <<<"$bus")"
    # The phone runs in a session of its own, as a real phone's processor is
    # not the computer's.
    PHONESIM_LAUNCHER=setsid start_phonesim lg "$dir/phonesim.out"
    export HOME="$dir/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
    export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
    echo "$(cut -d' ' -f1-3 /proc/loadavg)" >"$dir/load"
    MARVESTO_GUI_GAP_PROBE=1 MARVESTO_SIMULATED_USB="$PHONESIM_TTY${PHONESIM_IDS:+ $PHONESIM_IDS}" \
        "$program" >"$dir/program.log" 2>&1 &
    APP_PID=$!
    for _ in $(seq 300); do
        main="$(xdotool search --onlyvisible --classname marvesto-lg 2>/dev/null | head -1 || true)"
        [ -n "$main" ] && break
        sleep 0.2
    done
    [ -n "$main" ] || { echo "window-ping: run $1: the main window did not appear" >&2; stop; return 0; }
    sleep 3
    # The welcome pane's Add Phone finds the phone on its tty.
    xdotool windowfocus --sync "$main" key Return >/dev/null 2>&1 || true
    sleep 8
    "$work/window-ping" "$main" "${WINDOW_PING_SECONDS:-30}" >"$dir/pings" 2>&1 &
    PING_PID=$!
    sleep 3
    # A double click on the phone in the list (at the fixed-size main
    # window's middle) connects it and opens its window.
    date +%s%3N >"$dir/clicked"
    xdotool mousemove --window "$main" 220 285 click --repeat 2 --delay 120 1 >/dev/null 2>&1 || true
    wait "$PING_PID" || true
    PING_PID=
    echo "$(cut -d' ' -f1-3 /proc/loadavg)" >>"$dir/load"
    stop
}

for i in $(seq "${WINDOW_PING_RUNS:-3}"); do
    run "$i"
done

for dir in "$work"/run-*; do
    echo "=== $(basename "$dir"): load average at the start $(sed -n 1p "$dir/load"), at the end $(sed -n 2p "$dir/load") ($(nproc) cores)"
    grep -v '^slow\|^no answer' "$dir/pings" | sed 's/^/  /'
    clicked="$(cat "$dir/clicked" 2>/dev/null || echo 0)"
    # Each ping of 50 ms or more, with the GUI-thread gaps (20 ms or more)
    # that ended within it.
    awk -v clicked="$clicked" '
        FNR == NR { if ($0 ~ /^GUI-thread gap: /) { n++; end[n] = $7; line[n] = $0 } next }
        /^slow ping: / {
            took = $3; at = $7
            printf "  ping of %s ms at %+.1f s after the click; the server alone %s ms\n", took, (at - clicked) / 1000, $(NF - 1)
            for (i = 1; i <= n; i++)
                if (end[i] > at - took - 20 && end[i] <= at + 20) {
                    sub(/ ending at [0-9]+/, "", line[i])
                    print "    " line[i]
                }
        }' "$dir/program.log" "$dir/pings"
    grep -h "largest GUI-thread gap during the connect" "$dir/program.log" | sed 's/^/  /' || true
done
echo "logs in $work"
