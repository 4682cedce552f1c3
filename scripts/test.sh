#!/usr/bin/env bash
# Installs what is missing, builds the program, its tools and the tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs the whole test
# suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Compiler-cache entries name paths relative to the tree, so a clone in another
# folder reuses what an earlier build of the same sources compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=true
# The resource compiler writes each file's modification time into its output,
# and a fresh clone's files are all new: one fixed time keeps those units the
# same from clone to clone.
export QT_RCC_SOURCE_DATE_OVERRIDE="${QT_RCC_SOURCE_DATE_OVERRIDE:-1}"
start=$(date +%s)
# Clang compiles the sanitizer build about three times faster than GCC does;
# scripts/run.sh builds the program with it too. The benchmarks are measured
# without sanitizers and no test runs them: the test build leaves them out
# (a build folder configured as usual builds them).
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMARVESTO_SANITIZE=ON -DMARVESTO_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-test --parallel "$(nproc)"
# scripts/run.sh configures without tests and benchmarks: keep that working,
# and the benchmarks' own configuration beside the program's.
cmake -S . -B build-test/run-configuration -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMARVESTO_TESTS=OFF -DMARVESTO_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake -S . -B build-test/bench-configuration -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMARVESTO_TESTS=OFF -DMARVESTO_BENCH=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
built=$(date +%s)
export QT_QPA_PLATFORM=offscreen
# intercept_tls_get_addr=0: the leak checker of Debian 12's GCC walks the dynamic
# TLS blocks of dlopened modules and crashes on a stale one at exit ("Tracer
# caught signal 11") once Qt's image plugins are loaded; it then scans no
# dynamic TLS, which holds none of our objects.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# CTest starts the longest tests first once it has timed them; in a fresh
# build folder it starts from the times of an earlier run, kept in the tree.
costs=build-test/Testing/Temporary/CTestCostData.txt
[ -e "$costs" ] || { mkdir -p "$(dirname "$costs")" && cp tests/test-costs.txt "$costs"; }
# Most of the suite's time is spent waiting on phones and timers, not on the
# processor (twelve tests at once keep two cores a third busy), so several
# tests run at once per core, at most 24 (each takes up to 1 GB). A test that
# runs past its limit has hung: the limit is far above what a busy machine
# needs.
jobs=$(( 8 * $(nproc) + 4 ))
[ "$jobs" -le 24 ] || jobs=24
ctest --test-dir build-test --output-on-failure --parallel "$jobs" --timeout 900
echo "build: $((built - start)) s, tests: $(( $(date +%s) - built )) s"
