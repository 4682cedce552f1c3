#!/usr/bin/env bash
# Walks the program as a new user would and prints the longest gap of its
# GUI thread in each step and overall: the RelWithDebInfo build under Xvfb,
# a simulated LG phone on a tty (phonesim, its inbox holding 500 messages),
# a second one on the simulated Bluetooth stack waiting to be paired, a
# fresh home folder and session bus, the program's gap probe (MARVESTO_GUI_GAP_PROBE) on,
# and xdotool pressing the keys. After the quit a second run adds a storage
# phone (a folder as its mounted volume). It reports figures and asserts
# nothing; each step lasts a fixed, bounded time. Usage:
# scripts/gui-gaps.sh [--burn | --both] [new folder for the log and screen
# pictures] (default: a temporary folder, named at the end).
#   --burn  one CPU burner per core runs beside the program for the whole
#           walk (stopped at the end), as on a busy machine.
#   --both  walks twice, without and then with the burners (in the folders
#           idle/ and burn/ of the folder), and reports both.
# The machine's load average is reported at the walk's start and end.
# GUI_GAPS_CARDS=N puts N vCards into the desktop folder before the start
# (the store's first sync then pushes them all, and the phone's first sync
# takes them). GUI_GAPS_IDLE=SECONDS adds a step after the import of 500
# contacts that leaves the program alone that long. GUI_GAPS_AGAIN=1 starts
# the program once more after the quit, in the same home with the same phone
# (its stored state read back, Sync All, Ctrl+Q). GUI_GAPS_WARM=1 keeps the
# memory of the program and of its X server warm for the whole walk
# (scripts/keep-memory-warm.py): on a virtual machine whose host takes back
# memory left alone, the figures then show the program's own cost.
# GUI_GAPS_PROGRAM=PATH runs that build of the program instead of the one
# built in build/ (an earlier build kept aside, for figures before a change).
set -euo pipefail
cd "$(dirname "$0")/.."
burn=
if [ "${1:-}" = --both ]; then
    shift
    work="${1:-$(mktemp -d -t gui-gaps.XXXXXX)}"
    if [ -e "$work/idle" ] || [ -e "$work/burn" ]; then
        echo "gui-gaps: $work holds an earlier walk; give a new folder" >&2
        exit 1
    fi
    mkdir -p "$work/idle" "$work/burn"
    "$0" "$work/idle" >"$work/idle.out" 2>&1 || true
    "$0" --burn "$work/burn" >"$work/burn.out" 2>&1 || true
    echo "=== idle"
    sed -n '/^load average at the start/,$p' "$work/idle.out"
    echo "=== with a CPU burner per core"
    sed -n '/^load average at the start/,$p' "$work/burn.out"
    exit 0
fi
if [ "${1:-}" = --burn ]; then
    burn=1
    shift
fi
work="${1:-$(mktemp -d -t gui-gaps.XXXXXX)}"
# Each walk starts from a fresh home: one left by an earlier walk holds its
# phone's stored state, and the first start would not be a first start.
if [ -e "$work/home" ]; then
    echo "gui-gaps: $work holds an earlier walk; give a new folder" >&2
    exit 1
fi
. scripts/program-build.sh
scripts/install-deps.sh
build_program marvesto-lg phonesim
program="${GUI_GAPS_PROGRAM:-build/src/app/marvesto-lg}"

mkdir -p "$work/home"
log="$work/program.log"
: >"$work/program-storage.log"
: >"$work/program-again.log"
steps="$work/steps"
: >"$steps"

PHONESIM_PID= BLUETOOTH_PID= XVFB_PID= BUS_PID= APP_PID= KEEPER_PID=
BURNER_PIDS=()
stop() {
    local pid
    for pid in "${BURNER_PIDS[@]}" "$KEEPER_PID" "$APP_PID" "$PHONESIM_PID" "$BLUETOOTH_PID" "$XVFB_PID" "$BUS_PID"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap stop EXIT
missing() { echo "gui-gaps: $1" >&2; }

# A display of our own.
display=
for n in $(seq 91 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
# The X server runs in a session of its own, as on a desktop, where the
# display manager starts it and a program started from a terminal or a menu
# shares no session with it; with the burners the scheduler then weighs it
# as one of them, not as a part of the program's share.
# GUI_GAPS_X_SESSION=program keeps it in the program's session instead, where
# each frame the server draws for the program takes from the program's own
# share (the harder case, for figures beside earlier walks).
x_launcher=setsid
[ "${GUI_GAPS_X_SESSION:-}" != program ] || x_launcher=
$x_launcher Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY="$display"
# With a burner per core the server can take more than a few seconds to
# come up; a walk whose program finds no display measures nothing.
for _ in $(seq 600); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "gui-gaps: Xvfb did not come up on $display (see $work/xvfb.log)" >&2; exit 1; }

# A desktop session's bus, running before any program starts, as it is
# where a user logs in. Without one, the program's first use of it starts a
# bus (dbus-launch), and Qt's accessibility bridge holds the GUI thread's
# first pass until that bus is up.
bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
BUS_PID="$(sed -n 2p <<<"$bus")"
export DBUS_SESSION_BUS_ADDRESS

# The simulated phones and the memory keeper each run in a session of their
# own: a real phone does not share the computer's processors, and the
# measuring aid is not the program, so with the burners neither takes from
# the share the scheduler gives the program's session (its X server stays in
# it). Started in the background from this script (no process group of its
# own), setsid makes the session without a fork: $! is the process itself.
# The cable phone's inbox: 500 received messages for the SMS mailbox.
# GUI_GAPS_PHONE_CONTACTS=N puts N contacts into its phonebook.
# Its files: a few pictures and two movies, one the media backend plays (a
# three-second clip) and one it cannot read (its thumbnail's player ends
# with an error); the phone window's thumbnails read them once a backup or
# a copy brought them to the computer.
mkdir -p "$work/phone-files/Images" "$work/phone-files/Videos"
for i in 1 2 3; do
    convert -size 160x120 "xc:hsl($((i * 90)),60%,50%)" "$work/phone-files/Images/IMG_000$i.jpg" 2>/dev/null || true
done
ffmpeg -v error -f lavfi -i testsrc=d=3:s=176x144:r=10 -pix_fmt yuv420p -c:v mpeg4 \
    "$work/phone-files/Videos/VID0001.mp4" 2>/dev/null || missing "no movie made (ffmpeg)"
head -c 20000 /dev/urandom >"$work/phone-files/Videos/VID0002.mp4"
PHONESIM_LAUNCHER=setsid start_phonesim lg "$work/phonesim.out" --sms 500 --files "$work/phone-files" \
    ${GUI_GAPS_PHONE_CONTACTS:+--contacts "$GUI_GAPS_PHONE_CONTACTS"}

# The Bluetooth phone: a second LG (a serial number of its own) on a local
# socket, which the simulated Bluetooth stack reaches; its device file says
# it is not paired yet.
setsid build/tools/phonesim/phonesim --profile lg --script imei-serial --address 00:1e:75:11:22:33 \
    --socket "$work/bluetooth.sock" --device-file "$work/bluetooth.json" >"$work/bluetooth.out" 2>&1 &
BLUETOOTH_PID=$!
for _ in $(seq 50); do [ -s "$work/bluetooth.json" ] && break; sleep 0.1; done
python3 - "$work/bluetooth.json" <<'PY' || missing "no Bluetooth device file"
import json, sys
path = sys.argv[1]
with open(path) as f:
    devices = json.load(f)
for device in devices["devices"]:
    # Not paired, a phone (major class 2, minor 3) that pairs when the
    # program confirms the pairing.
    device.update(paired=False, pairing={"mode": "confirm"}, **{"class": 0x20C})
with open(path, "w") as f:
    json.dump(devices, f)
PY

# The files File > Import reads: 500 contacts and 200 events.
for i in $(seq 500); do
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Family%03d;Given%03d;;;\r\nFN:Given%03d Family%03d\r\n' "$i" "$i" "$i" "$i"
    printf 'TEL;TYPE=CELL:+4917%07d\r\nEMAIL;TYPE=INTERNET:given%03d@example.org\r\nEND:VCARD\r\n' "$i" "$i"
done >"$work/contacts.vcf"
{
    printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//gui-gaps//EN\r\n'
    for i in $(seq 200); do
        day="$(date -u -d "2027-01-01 + $((i - 1)) days" +%Y%m%d)"
        printf 'BEGIN:VEVENT\r\nUID:gui-gaps-%03d@example.org\r\nDTSTAMP:20270101T000000Z\r\n' "$i"
        printf 'DTSTART:%sT%02d0000Z\r\nDTEND:%sT%02d3000Z\r\nSUMMARY:Meeting %03d\r\nEND:VEVENT\r\n' \
            "$day" $((8 + i % 9)) "$day" $((8 + i % 9)) "$i"
    done
    printf 'END:VCALENDAR\r\n'
} >"$work/events.ics"

now_ms() { date +%s%3N; }
shot() { xwd -root -silent -out "$work/$1.xwd" 2>/dev/null || true; }
# shot_window WINDOW NAME: one window (sheets show black in the screen's picture).
shot_window() { [ -z "$1" ] || xwd -id "$1" -silent -out "$work/$2.xwd" 2>/dev/null || true; }
# window SECONDS XDOTOOL-SEARCH-ARGS...: the first visible window of the
# program that matches, waiting up to SECONDS; empty if none came.
window() {
    local seconds="$1" id
    shift
    for _ in $(seq $((seconds * 5))); do
        id="$(xdotool search --all --onlyvisible --classname marvesto-lg "$@" 2>/dev/null | head -1 || true)"
        [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.2
    done
}
# Without a window manager the focus is set directly.
focus() { [ -z "$1" ] || xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true; }
press() { focus "$1"; shift; xdotool key --delay 150 "$@" >/dev/null 2>&1 || true; }
# click WINDOW X Y [COUNT]: the mouse's left button at X,Y of the window.
click() {
    [ -n "$1" ] || return 0
    xdotool windowraise "$1" >/dev/null 2>&1 || true
    xdotool mousemove --window "$1" "$2" "$3" click --repeat "${4:-1}" --delay 120 1 >/dev/null 2>&1 || true
}

# new_window BEFORE SECONDS: the first visible window of the program that is
# not in the list BEFORE (sorted ids), waiting up to SECONDS; empty if none.
new_window() {
    local id
    for _ in $(seq $(($2 * 5))); do
        id="$(comm -13 <(echo "$1") <(xdotool search --onlyvisible --classname marvesto-lg 2>/dev/null | sort) | head -1)"
        [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.2
    done
}
shown() { xdotool search --onlyvisible --classname marvesto-lg 2>/dev/null | sort || true; }
# answer_sheets STEP: a sheet the program left open (a "Capacity problem"
# when the desktop holds more cards than the phone takes) would take every
# key and click of the steps after it. Each window of the program beside
# the main and the phone window is pictured, named in the report and
# answered with Return (its default button).
answer_sheets() {
    local id name
    for id in $(shown); do
        [ "$id" != "$main" ] && [ "$id" != "${phone:-}" ] || continue
        name="$(xdotool getwindowname "$id" 2>/dev/null || true)"
        shot_window "$id" "$(printf '%02d' "$n")-left-open"
        echo "  after \"$1\": a window \"$name\" was open, answered with Return" >>"$work/left-open"
        focus "$id"
        xdotool key Return >/dev/null 2>&1 || true
        sleep 1
    done
}
: >"$work/left-open"
# The steps are contiguous: a step ends where the next begins.
n=0
# A process's page faults so far, minor and major ("-" when it does not run).
# A major fault reads a page back from disk: a step that faults many pieces of
# the program (or of the X server it waits for) back in, dropped by the machine
# while they were unused, stalls on the disk. A minor fault maps a page the
# process had not touched or had given back; on a virtual machine whose host
# takes back the guest's free memory, each one can cost several microseconds.
page_faults() {
    local pid
    pid="$(pgrep -n -x "$1" 2>/dev/null || true)"
    [ -n "$pid" ] && sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f8,10 || echo - -
}
: >"$work/faults"
begin_step() {
    n=$((n + 1))
    echo "$(now_ms) $1" >>"$steps"
    echo "$n $(page_faults marvesto-lg) $(page_faults Xvfb)" >>"$work/faults"
}
end_step() { sleep "$1"; shot "$(printf '%02d' "$n")-${2// /-}"; }

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
# The desktop folder's cards (the store's default folder in the fresh home).
if [ -n "${GUI_GAPS_CARDS:-}" ]; then
    mkdir -p "$XDG_DATA_HOME/MarvestoLG/desktop/contacts"
    python3 - "$XDG_DATA_HOME/MarvestoLG/desktop/contacts" "$GUI_GAPS_CARDS" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(os.path.join(folder, "card%05d.vcf" % i), "w", newline="") as f:
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:gui-gaps-%05d\r\nN:Desk%05d;Card;;;\r\n"
                "FN:Card Desk%05d\r\nTEL;TYPE=CELL:+4915%08d\r\nEND:VCARD\r\n" % (i, i, i, i))
PY
fi
# GUI_GAPS_PERF=1 records the run with perf (stacks, on the wall clock the
# probe logs with) into $work/perf.data (the storage phone's run into
# $work/perf-storage.data), to see what the GUI thread did in a gap;
# GUI_GAPS_PERF=sched records where its threads went to sleep instead (each
# switch off the processor with its stack, on the monotonic clock: perf
# takes no wall clock for trace events), to see what a gap waited for.
perf_events() {
    if [ "${GUI_GAPS_PERF:-}" = sched ]; then
        echo "-k CLOCK_MONOTONIC -e sched:sched_switch --call-graph dwarf,8192"
    else
        echo "-k CLOCK_REALTIME -F 250 --call-graph dwarf,16384"
    fi
}
profiler=()
if [ -n "${GUI_GAPS_PERF:-}" ]; then
    # shellcheck disable=SC2046
    profiler=(perf record -q $(perf_events) -o "$work/perf.data" --)
fi
# The burners: one busy loop per core, from before the start to the end,
# each in a session of its own, as eight builds started from eight terminals
# beside the program would be: with the kernel's autogroup scheduling a
# session shares the processors as one, so each burner then weighs as much
# as the whole program (and its X server). GUI_GAPS_BURN_SESSION=one starts
# them all in one session of their own, as one parallel build from one
# terminal would be; GUI_GAPS_BURN_SESSION=shared keeps them in the walk's
# session, where they take the program's own share.
if [ -n "$burn" ]; then
    if [ "${GUI_GAPS_BURN_SESSION:-}" = one ]; then
        rm -f "$work/burners"
        setsid bash -c 'for _ in $(seq "$2"); do (while :; do :; done) & echo $! >>"$1"; done; wait' \
            burner "$work/burners" "$(nproc)" &
        for _ in $(seq 50); do [ "$({ wc -l <"$work/burners"; } 2>/dev/null || echo 0)" -ge "$(nproc)" ] && break; sleep 0.1; done
        mapfile -t -O "${#BURNER_PIDS[@]}" BURNER_PIDS <"$work/burners"
    fi
    for i in $(seq "$(nproc)"); do
        if [ "${GUI_GAPS_BURN_SESSION:-}" = one ]; then
            break
        elif [ "${GUI_GAPS_BURN_SESSION:-}" = shared ]; then
            bash -c 'while :; do :; done' &
            BURNER_PIDS+=("$!")
        else
            # The burner tells its own id (setsid may run it as a child).
            rm -f "$work/burner.$i"
            setsid bash -c 'echo $$ >"$1"; while :; do :; done' burner "$work/burner.$i" &
            for _ in $(seq 50); do [ -s "$work/burner.$i" ] && break; sleep 0.1; done
            BURNER_PIDS+=("$(cat "$work/burner.$i")")
        fi
    done
    sleep 2
fi
if [ -n "${GUI_GAPS_WARM:-}" ]; then
    setsid python3 scripts/keep-memory-warm.py marvesto-lg Xvfb &
    KEEPER_PID=$!
fi
# launch LOG: the program with the cable phone and the Bluetooth phone, its
# output into LOG; sets APP_PID and main (its first window, empty if none
# came within a minute).
launch() {
    MARVESTO_GUI_GAP_PROBE=1 MARVESTO_SIMULATED_USB="$PHONESIM_TTY${PHONESIM_IDS:+ $PHONESIM_IDS}" \
        MARVESTO_BLUETOOTH_DEVICES="$work/bluetooth.json" \
        "${profiler[@]}" "$program" >"$1" 2>&1 &
    APP_PID=$!
    main="$(window 60)"
}
load_at_start="$(cut -d' ' -f1-3 /proc/loadavg)"
begin_step start
launched="$(now_ms)"
launch "$log"
[ -n "$main" ] || missing "the main window did not appear"
end_step 3 start

# The welcome pane's Add Phone (Return); the search finds the simulated
# phone on its tty and shows it in the phone list.
begin_step "Add Phone"
press "$main" Return
end_step 8 "Add Phone"

# A double click on the phone in the list (the main window has a fixed
# size, the only phone sits at its middle) connects it; its window opens.
begin_step "open the phone"
click "$main" 220 285 2
phone=
for _ in $(seq 300); do
    for id in $(xdotool search --onlyvisible --classname marvesto-lg 2>/dev/null || true); do
        [ "$id" = "$main" ] || [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "Marvesto LG" ] || phone="$id"
    done
    [ -n "$phone" ] && break
    sleep 0.2
done
[ -n "$phone" ] || missing "no phone window appeared"
end_step 4 "open the phone"

# The first sync sheet (a window of its own titled with the program's
# name): Return is its Done; the first sync then runs.
begin_step "first sync sheet and Done"
sheet=
for _ in $(seq 100); do
    sheet="$(xwininfo -root -children 2>/dev/null | awk '/"Marvesto LG": \("marvesto-lg"/ { print $1; exit }')"
    [ -n "$sheet" ] && break
    sleep 0.2
done
[ -n "$sheet" ] || missing "no first sync sheet appeared"
press "${sheet:-$main}" Return
end_step 25 "first sync sheet and Done"
answer_sheets "first sync sheet and Done"

# sync_all STEP SECONDS: the contacts pane's Sync All (its key Alt+A: the
# button moves down when the pane tells of more cards than the phone
# takes), timed from the key to the log line that no sync runs any more
# (the window's "in sync"), up to SECONDS; sets synced to that time.
sync_all() {
    local xt="$XDG_STATE_HOME/MarvestoLG/Logs/XT.log" before begin
    # How often the log says PATTERN after the key (grep -c reads all the
    # log: grep -q would end the pipe early, a failure under pipefail).
    logged_since() { tail -c +"$((before + 1))" "$xt" 2>/dev/null | grep -c "$1" || true; }
    begin_step "$1"
    before="$(stat -c %s "$xt" 2>/dev/null || echo 0)"
    begin="$(now_ms)"
    press "$main" alt+a
    synced="not in sync after $2 s"
    while [ $(($(now_ms) - begin)) -lt $(($2 * 1000)) ]; do
        if [ "$(logged_since "syncs in progress: 0")" -gt 0 ]; then
            synced="$(($(now_ms) - begin)) ms"
            break
        fi
        sleep 0.1
    done
    [ "$(logged_since "syncs in progress: [1-9]")" -gt 0 ] || synced="no sync started"
    end_step 5 "$1"
    answer_sheets "$1"
}
# The first Sync All sends the phone what the first sync left for it (the
# desktop's cards, up to what the phone takes: a thousand take minutes);
# the second finds nothing changed.
sync_all "Sync All" 300
first_sync_all="$synced"
sync_all "Sync All, nothing changed" 120
unchanged_sync_all="$synced"


# import_file WINDOW PATH: File > Import... of the window, the path typed
# into the open dialog and Return.
import_file() {
    local before dialog=
    [ -n "$1" ] || return 0
    before="$(xdotool search --onlyvisible --classname marvesto-lg 2>/dev/null | sort || true)"
    press "$1" alt+f
    xdotool key --delay 150 i >/dev/null 2>&1 || true
    for _ in $(seq 50); do
        dialog="$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --classname marvesto-lg 2>/dev/null | sort) | head -1)"
        [ -n "$dialog" ] && break
        sleep 0.2
    done
    # A menu left open would take every key that follows.
    [ -n "$dialog" ] || { missing "no open dialog for $2"; xdotool key Escape Escape >/dev/null 2>&1 || true; return 0; }
    focus "$dialog"
    xdotool type --delay 5 "$2" >/dev/null 2>&1 || true
    xdotool key Return >/dev/null 2>&1 || true
    # The import's closing message (a window of its own) takes a Return too.
    sleep 6
    dialog="$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --classname marvesto-lg 2>/dev/null | sort) | head -1)"
    [ -z "$dialog" ] || { focus "$dialog"; xdotool key Return >/dev/null 2>&1 || true; }
}

# The main window shows the phone's contacts after the first sync; its
# File > Import reads the 500 contacts.
begin_step "import 500 contacts"
import_file "$main" "$work/contacts.vcf"
end_step 15 "import 500 contacts"
answer_sheets "import 500 contacts"

# GUI_GAPS_IDLE=SECONDS leaves the program alone that long after the
# import (the phone connected, the main window in front): what runs on its
# own (the import's follow-ups, the timed desktop-folder scan, the sync
# engine's tick, the phone's polls) shows in this step's gaps.
# Beside it, a probe holds 64 MB of its own and reads them again after the
# same time: what a machine costs to come back to memory left alone (a virtual
# machine whose host takes such memory back makes the first step after an idle
# stretch slow however little that step does).
if [ -n "${GUI_GAPS_IDLE:-}" ]; then
    begin_step "idle ${GUI_GAPS_IDLE} s"
    python3 - "$GUI_GAPS_IDLE" >"$work/memory-after-idle" <<'PROBE' &
import sys, time
held = bytearray(b"\1" * (64 << 20))
def read_ms():
    start = time.monotonic()
    held[::4096].count(1)
    return (time.monotonic() - start) * 1000
read_ms()
warm = read_ms()
time.sleep(max(0.0, float(sys.argv[1]) - 5))
print(f"{warm:.1f} ms warm, {read_ms():.0f} ms after {sys.argv[1]} s left alone")
PROBE
    end_step "$GUI_GAPS_IDLE" idle
    answer_sheets idle
fi

# The phone window's Organizer (its tool bar button), its second row the
# calendar (Ctrl+Alt+2); that window's File > Import reads the 200 events.
begin_step "Organizer, Events"
click "${phone:-$main}" 192 70
sleep 3
press "${phone:-$main}" ctrl+alt+2
end_step 2 "Organizer Events"
answer_sheets "Organizer Events"

begin_step "import 200 events"
import_file "${phone:-$main}" "$work/events.ics"
end_step 15 "import 200 events"
answer_sheets "import 200 events"

# The Organizer's third row (Ctrl+Alt+3, after contacts and events, before
# the sync settings) is the SMS mailbox; its first read fetches the 500
# messages of the inbox.
begin_step "SMS mailbox (500)"
press "${phone:-$main}" ctrl+alt+3
end_step 40 "SMS mailbox"
answer_sheets "SMS mailbox"

# Backups are off for a new phone: Phone > Phone Settings… (Ctrl+,), its
# check boxes "Back up this phone" and "Back up only when I ask" on, OK
# (Return); then Phone > Back Up Now (Ctrl+B). The backup waits its settle
# time before it starts.
begin_step "backup"
before="$(shown)"
press "${phone:-$main}" ctrl+comma
settings="$(new_window "$before" 10)"
if [ -n "$settings" ]; then
    sleep 1
    click "$settings" 18 47
    click "$settings" 18 73
    sleep 1
    shot_window "$settings" "$(printf '%02d' "$n")-settings"
    press "$settings" Return
    sleep 1
else
    missing "no Phone Settings sheet"
fi
press "${phone:-$main}" ctrl+b
end_step 60 backup
answer_sheets "backup"

# Phone > Add Phone… (a click on the open menu's ninth item; its letter
# is shared) opens a window of its own on the teach-in sheet. Its list
# shows the cable phone, then the Bluetooth phone once the search finds
# it: the second row is chosen, Continue pairs it (Yes: the phone shows
# the number), Finish takes the next panes (the phone's name, its backup
# choices).
begin_step "Add Bluetooth Phone"
before="$(shown)"
press "${phone:-$main}" alt+p
sleep 1
menu="$(new_window "$before" 5)"
click "$menu" 60 145
sleep 2
teachin="$(xdotool search --onlyvisible --name "^Add a Phone" 2>/dev/null | head -1 || true)"
[ -n "$teachin" ] || missing "no teach-in sheet for the Bluetooth phone"
sleep 12
click "$teachin" 300 163
sleep 2
click "$teachin" 568 457
sleep 4
shot_window "$teachin" "$(printf '%02d' "$n")-pairing"
click "$teachin" 266 141
for pane in 1 2 3; do
    sleep 10
    shot_window "$teachin" "$(printf '%02d' "$n")-pane-$pane"
    click "$teachin" 568 457
done
end_step 20 "Add Bluetooth Phone"

begin_step "Ctrl+W"
press "${phone:-$main}" ctrl+w
end_step 4 "Ctrl+W"

# quit_program: Ctrl+Q in the main window; sets quit to how long the
# program took to end.
# Changes not sent to a phone yet make the quit ask first (Send changes,
# Later, Cancel): after 3 s a new window of the program is taken for that
# question and answered Later (Alt+L), so the program ends without a sync.
quit_program() {
    local quit_begin quit_end before question= asked=
    focus "$main"
    before="$(shown)"
    quit_begin="$(now_ms)"
    xdotool key ctrl+q >/dev/null 2>&1 || true
    for i in $(seq 300); do
        kill -0 "$APP_PID" 2>/dev/null || break
        if [ "$i" = 60 ]; then
            question="$(comm -13 <(echo "$before") <(shown) | head -1)"
            if [ -n "$question" ]; then
                # The question about changes not sent ("Later": Alt+L), or
                # the program's wait for a phone's work (titled "Quit"),
                # which Alt+L leaves as it is: the quit then waits for it.
                asked=", a window \"$(xdotool getwindowname "$question" 2>/dev/null || true)\" asked after 3 s and was sent Alt+L"
                shot_window "$question" "$(printf '%02d' "$n")-quit-question"
                focus "$question"
                xdotool key alt+l >/dev/null 2>&1 || true
            fi
        fi
        sleep 0.05
    done
    quit_end="$(now_ms)"
    if kill -0 "$APP_PID" 2>/dev/null; then
        quit="still running after 15 s$asked"
    else
        quit="$((quit_end - quit_begin)) ms$asked"
        wait "$APP_PID" 2>/dev/null || true
        APP_PID=
    fi
}
begin_step "Ctrl+Q"
quit_program

# GUI_GAPS_AGAIN=1: the program starts again in the same home with the same
# phone, as every start after a user's first is: the phone's stored state is
# read, its window opens, Sync All runs, and Ctrl+Q.
if [ -z "$APP_PID" ] && [ -n "${GUI_GAPS_AGAIN:-}" ]; then
    again_quit="$quit"
    begin_step "again: start"
    # shellcheck disable=SC2046
    [ -z "${GUI_GAPS_PERF:-}" ] || profiler=(perf record -q $(perf_events) -o "$work/perf-again.data" --)
    launch "$work/program-again.log"
    [ -n "$main" ] || missing "the main window did not appear again"
    end_step 10 "again start"
    answer_sheets "again: start"
    begin_step "again: open the phone"
    before="$(shown)"
    click "$main" 220 285 2
    phone="$(new_window "$before" 30)"
    [ -n "$phone" ] || phone="$(xdotool search --onlyvisible --classname marvesto-lg 2>/dev/null | grep -v "^$main\$" | head -1 || true)"
    end_step 15 "again open the phone"
    answer_sheets "again: open the phone"
    sync_all "again: Sync All" 300
    again_sync_all="$synced"
    begin_step "again: Ctrl+Q"
    quit_program
    quit="$again_quit; again $quit"
fi

# A second run, in a home folder of its own, with a storage phone: a folder
# with a few pictures is its mounted volume (the LG's USB ids, a serial
# number of its own; ten characters, as the program keeps a longer USB
# serial's last ten). Add Phone finds it; its window opens on its files.
if [ -z "$APP_PID" ]; then
    first_quit="$quit"
    mkdir -p "$work/volume/DCIM/100LGDCF" "$work/home2"
    for i in $(seq 20); do head -c 20000 /dev/urandom >"$work/volume/DCIM/100LGDCF/IMG_$i.JPG"; done
    export HOME="$work/home2"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
    export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
    begin_step "storage phone: start"
    # shellcheck disable=SC2046
    [ -z "${GUI_GAPS_PERF:-}" ] || profiler=(perf record -q $(perf_events) -o "$work/perf-storage.data" --)
    MARVESTO_GUI_GAP_PROBE=1 MARVESTO_SIMULATED_USB="storage:$work/volume 4100 24576 STORAGE001" \
        "${profiler[@]}" "$program" >"$work/program-storage.log" 2>&1 &
    APP_PID=$!
    main="$(window 60)"
    [ -n "$main" ] || missing "the main window did not appear for the storage phone"
    end_step 3 "storage start"
    # Add Phone tells of a phone attached as storage; its Add Phone… opens
    # the teach-in sheet: the phone's row, Continue, then Finish on the
    # backup choices. The phone's window opens and its first backup runs.
    begin_step "storage phone: Add Phone"
    before="$(shown)"
    press "$main" Return
    alert="$(new_window "$before" 15)"
    [ -n "$alert" ] || missing "no message about the storage phone"
    sleep 1
    click "$alert" 208 200
    sleep 3
    teachin="$(xdotool search --onlyvisible --name "^Add a Phone" 2>/dev/null | head -1 || true)"
    [ -n "$teachin" ] || missing "no teach-in sheet for the storage phone"
    click "$teachin" 300 123
    sleep 2
    click "$teachin" 568 457
    end_step 8 "storage Add Phone"
    begin_step "storage phone: open"
    click "$teachin" 568 457
    end_step 20 "storage open"
    begin_step "storage phone: Ctrl+Q"
    quit_program
    quit="$first_quit; with the storage phone open $quit"
fi

load_at_end="$(cut -d' ' -f1-3 /proc/loadavg)"
for pid in "${BURNER_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
done
BURNER_PIDS=()
burners=
if [ -n "$burn" ] && [ "${GUI_GAPS_BURN_SESSION:-}" = shared ]; then
    burners=", a CPU burner per core beside the program, in the walk's session"
elif [ -n "$burn" ] && [ "${GUI_GAPS_BURN_SESSION:-}" = one ]; then
    burners=", a CPU burner per core beside the program, all in one session of their own"
elif [ -n "$burn" ]; then
    burners=", a CPU burner per core beside the program, each in a session of its own"
fi
[ -z "$KEEPER_PID" ] || burners="$burners, the memory of the program and the X server kept warm"
autogroup="$(cat /proc/sys/kernel/sched_autogroup_enabled 2>/dev/null || echo unknown)"
echo "load average at the start $load_at_start, at the end $load_at_end ($(nproc) cores$burners; autogroup scheduling $autogroup)"
# Each logged gap (20 ms or more) counts for the last step begun before it ended.
echo "GUI-thread gaps (the probe logs gaps of 20 ms or more; less shows as <20):"
awk '
    FNR == NR { b[++k] = $1; sub(/^[0-9]+ /, ""); name[k] = $0; worst[k] = 0; next }
    /^GUI-thread gap: / {
        g = $3; t = $7
        for (i = k; i > 1 && t < b[i]; --i) {}
        if (g > worst[i]) worst[i] = g
        if (g > all) all = g
    }
    /^largest GUI-thread gap of the run: / { run = $7 }
    END {
        for (i = 1; i <= k; ++i)
            printf "  %-28s %s\n", name[i], worst[i] ? worst[i] " ms" : "<20 ms"
        if (run > all) all = run
        printf "  %-28s %s\n", "overall", all ? all " ms" : "<20 ms"
    }' "$steps" "$log" "$work"/program-again.log "$work"/program-storage.log
# A step's faults: from its beginning to the next step's (none for a step
# whose end the program did not outlive).
for column in 2:program:minor 3:program:major 4:X\ server:minor 5:X\ server:major; do
    IFS=: read -r c who kind <<<"$column"
    awk -v c="$c" -v who="$who" -v kind="$kind" '
        FNR == NR { sub(/^[0-9]+ /, ""); name[++k] = $0; next }
        { at[$1] = $c }
        END {
            line = ""
            for (i = 1; i < k; ++i)
                if (at[i] != "-" && at[i + 1] != "-" && at[i] != "" && at[i + 1] != "")
                    line = line sprintf("%s%s %d", line == "" ? "" : ", ", name[i], at[i + 1] - at[i])
            print "  the " who "\047s " kind " page faults per step: " (line == "" ? "none counted" : line)
        }' "$steps" "$work/faults"
done
shown_at="$(awk '/^first window shown at / { print $5; exit }' "$log")"
if [ -n "$shown_at" ]; then
    echo "  the first window showed $((shown_at - launched)) ms after the launch"
else
    echo "  the first window never showed"
fi
echo "  Ctrl+Q took $quit"
echo "  Sync All, from the key to \"in sync\": $first_sync_all; again with nothing changed: $unchanged_sync_all"
[ -z "${again_sync_all:-}" ] || echo "  Sync All of the program started again: $again_sync_all"
if [ -s "$work/memory-after-idle" ]; then
    echo "  the machine: a probe reading 64 MB it holds: $(cat "$work/memory-after-idle")"
fi
if [ -s "$work/left-open" ]; then
    echo "windows left open by a step (each answered before the next step):"
    cat "$work/left-open"
fi
echo "log, steps and screen pictures (xwd) in $work"
