# Sourced by the scripts that run the program: the RelWithDebInfo build in
# build/ (compiled as scripts/test.sh compiles the suite) and the phone
# simulator's start. Run from the repository's root.

# Configures build/ and builds the given targets (MARVESTO_BUILD_JOBS jobs
# at once, else one per core).
build_program() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARVESTO_TESTS=OFF -DMARVESTO_BENCH=OFF \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build build --parallel "${MARVESTO_BUILD_JOBS:-$(nproc)}" --target "$@"
}

# Starts the built simulator with profile $1, its first lines written to
# file $2, the further arguments passed on to it; sets PHONESIM_PID,
# PHONESIM_TTY and PHONESIM_IDS (the USB ids of its model). The tty is a link at "$2.tty" that stays the same when the phone
# is unplugged (kill -USR1 $PHONESIM_PID) and plugged back (kill -USR2). The
# caller stops it.
start_phonesim() {
    ${PHONESIM_LAUNCHER:-} build/tools/phonesim/phonesim --profile "$1" --device-link "$2.tty" "${@:3}" >"$2" &
    PHONESIM_PID=$!
    for _ in $(seq 50); do
        [ -s "$2" ] && break
        kill -0 "$PHONESIM_PID" 2>/dev/null || { echo "phonesim did not start" >&2; return 1; }
        sleep 0.1
    done
    sleep 0.1
    PHONESIM_TTY="$(sed -n 1p "$2")"
    PHONESIM_IDS="$(sed -n 2p "$2")"
    [ -n "$PHONESIM_TTY" ] || { echo "phonesim named no tty" >&2; return 1; }
}
