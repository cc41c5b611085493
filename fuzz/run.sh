#!/usr/bin/env bash
# Runs the archive-loader fuzz target over a copy of the seed corpus for about SECONDS, or
# for RUNS inputs when given (SECONDS then only bounds the time). A count of inputs is the
# same effort however busy the machine is, and with the same seed the same inputs.
# Usage: fuzz/run.sh BUILD_DIR SECONDS [RUNS]   (BW_FUZZ_SEED picks the random seed; 1 by
# default, so that a run is repeatable)
# Exits non-zero on any crash, leak, timeout or allocation beyond the limits; the
# input that caused it is left in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS}
seconds=${2:-60}
runs=${3:--1}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
target="$build/fuzz/fuzz_zip_load"
if [ ! -x "$target" ]; then
  echo "fuzz/run.sh: $target is not built" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/fuzz-artifacts"
cp "$here"/corpus/*.zip "$work/corpus/"

# Inputs stay below 64 KiB, so no single allocation needs more than 64 MiB (a length
# field must never make the loader allocate more than the input holds).
"$target" "$work/corpus" \
  -seed="${BW_FUZZ_SEED:-1}" -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/"
