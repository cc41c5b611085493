#!/usr/bin/env bash
# What reading each archive back costs a run: the same bundlewick-cli run of one project
# that stores a folder (default: the system's C headers) into a fresh archive, without
# and with "TestArchive", plain and with a password; and, as a yardstick, one inflate
# pass over the same archive by Info-ZIP's `unzip -tq` (one thread). Prints, per case,
# the median wall and CPU time (user + system) over the rounds and the largest peak
# memory (from /usr/bin/time). Use a Release build on a quiet machine; nothing here is
# a test.
#
# Usage: bench/test_archive_cost.sh [BUILD_DIR] [ROUNDS] [FOLDER]
#   BUILD_DIR  a build with bundlewick-cli (default: build)
#   ROUNDS     runs per case (default 5)
#   FOLDER     the files to store (default /usr/include)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
folder=${3:-/usr/include}
cli="$PWD/$build/src/bundlewick-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out" "$work/home" "$work/data"
export XDG_CONFIG_HOME="$work/home" XDG_DATA_HOME="$work/data"

median() { sort -n | sed -n "$((rounds / 2 + 1))p"; }

# Runs COMMAND... ROUNDS times; prints "wall cpu peak_kb" (medians, largest peak).
measure() {
  local cpu=() wall=() peak=0
  for ((r = 0; r < rounds; r++)); do
    /usr/bin/time -f '%U %S %e %M' -o "$work/time" "$@" > /dev/null
    read -r user sys elapsed rss < "$work/time"
    cpu+=("$(echo "$user + $sys" | bc)")
    wall+=("$elapsed")
    ((rss > peak)) && peak=$rss
  done
  echo "$(printf '%s\n' "${wall[@]}" | median) $(printf '%s\n' "${cpu[@]}" | median) $peak"
}

run_case() { # NAME TEST(0/1) PASSWORD
  local cfg="$work/cfg-$1"
  mkdir -p "$cfg"
  printf 'ZIPProjectsN=1\nZIPProjects[1].ProjectName=H\nZIPProjects[1].SourceFolder=%s\nZIPProjects[1].SourceFilesN=1\nZIPProjects[1].SourceFiles[1]=*\nZIPProjects[1].SourceSubFolders[1]=Yes\nZIPProjects[1].OutputFolder={OutDir}\nZIPProjects[1].ZIPFileName=%s.zip\nZIPProjects[1].Overwrite=1\nZIPProjects[1].TestArchive=%s\nZIPProjects[1].ZIPPassword=%s\nOutDir=%s\n' \
    "$folder" "$1" "$2" "$3" "$work/out" > "$cfg/bw.ini"
  read -r wall cpu peak < <(measure "$cli" -settingsdir "$cfg" -start H)
  printf '%-16s wall %7.3f s  CPU %7.3f s  peak %6.1f MB\n' "$1" "$wall" "$cpu" "$(echo "$peak / 1024" | bc -l)"
}

echo "$(find -L "$folder" -type f 2> /dev/null | wc -l) files in $folder, $rounds rounds, $(nproc) cores"
run_case plain 0 ""
run_case plain-tested 1 ""
run_case aes 0 "a password"
run_case aes-tested 1 "a password"
if command -v unzip > /dev/null; then
  read -r wall cpu peak < <(measure unzip -tq "$work/out/plain.zip")
  printf '%-16s wall %7.3f s  CPU %7.3f s  peak %6.1f MB  (%s bytes)\n' "unzip -tq plain" "$wall" "$cpu" \
    "$(echo "$peak / 1024" | bc -l)" "$(stat -c %s "$work/out/plain.zip")"
fi
