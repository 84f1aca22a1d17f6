#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/build.sh
exec "${BUILD_DIR:-build}/program/qelmcom" "$@"
