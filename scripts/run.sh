#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/program-build.sh
scripts/install-deps.sh
build_program marvesto-lg
exec build/src/app/marvesto-lg "$@"
