#!/usr/bin/env bash
# Installs what is missing, builds, and runs Bundlewick. Arguments are passed on to
# the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_TESTS=OFF >/dev/null
cmake --build build-run -j "$(nproc)"
if [ -x build-run/src/bundlewick-cli ]; then
  exec build-run/src/bundlewick-cli "$@"
fi
echo "Bundlewick's core library is built; the program entries are not there yet."
