#!/usr/bin/env bash
# Installs what is missing, builds, and runs Bundlewick: the window when a display is
# there (DISPLAY or WAYLAND_DISPLAY set), the headless runner otherwise (with no
# arguments it prints its usage). Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_TESTS=OFF >/dev/null
cmake --build build-run -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build-run/src/ui/bundlewick ]; then
  exec build-run/src/ui/bundlewick "$@"
fi
if [ -x build-run/src/bundlewick-cli ]; then
  exec build-run/src/bundlewick-cli "$@"
fi
echo "Bundlewick's core library is built; the program entries are not there yet."
