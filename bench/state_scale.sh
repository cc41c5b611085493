#!/usr/bin/env bash
# What a year of schedules costs a headless run: the same run of bundlewick-cli (one
# project storing one small file) with an empty register and with a register of
# ENTRIES earlier archives (a project run every 5 minutes adds about 100,000 a year).
# As in a schedule, the runs follow one another on the same register (each adds one
# entry); one run before them, not measured, stands for the first run after the
# register was last changed by anything else, which checks the whole file.
# Prints, per register size, the median CPU time (user + system) and wall time over the
# rounds and the largest peak memory (from /usr/bin/time), then the CPU ratio. Use a
# Release build on a quiet machine; nothing here is a test.
#
# Usage: bench/state_scale.sh [BUILD_DIR] [ROUNDS] [ENTRIES]
#   BUILD_DIR  a build with bundlewick-cli (default: build)
#   ROUNDS     runs per register size (default 7)
#   ENTRIES    entries of the large register (default 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-7}
entries=${3:-100000}
cli="$PWD/$build/src/bundlewick-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/out" "$work/home" "$work/data"
echo "a small file" > "$work/src/note.txt"
export XDG_CONFIG_HOME="$work/home" XDG_DATA_HOME="$work/data"

# The register as the program writes it: BOM, CR LF, seven keys per entry.
make_register() { # COUNT FILE
  awk -v n="$1" 'BEGIN {
    printf "\xef\xbb\xbfZIPListDateFilter=dfNone\r\nZIPListN=%d\r\n", n
    for (i = 1; i <= n; i++) {
      p = "ZIPList[" i "]."
      printf "%sProjectName=Project %d\r\n", p, i % 50
      printf "%sVersion=1.2.%d.0\r\n", p, i
      printf "%sFileName=Project-1.2.%d.0.zip\r\n", p, i
      printf "%sZIPFolder=/srv/out/Project %d\r\n", p, i % 50
      printf "%sFileDate=%04d-%02d-%02d\r\n", p, 2025 + int(i / 40000), 1 + int(i / 3000) % 12, 1 + i % 28
      printf "%sChecked=0\r\n%sVisible=1\r\n", p, p
    }
  }' > "$2"
}

run_case() { # COUNT
  local cfg="$work/cfg$1"
  mkdir -p "$cfg"
  printf '\xef\xbb\xbfZIPProjectsN=1\r\nZIPProjects[1].ProjectName=Note\r\nZIPProjects[1].SourceFolder=%s\r\nZIPProjects[1].SourceFilesN=1\r\nZIPProjects[1].SourceFiles[1]=*.txt\r\nZIPProjects[1].OutputFolder={OutDir}\r\nZIPProjects[1].ZIPFileName=note.zip\r\nZIPProjects[1].Overwrite=1\r\nOutDir=%s\r\n' \
    "$work/src" "$work/out" > "$cfg/bw.ini"
  make_register "$1" "$work/register$1"
  local cpu=() wall=() peak=0
  cp "$work/register$1" "$cfg/ziplist.txt"
  /usr/bin/time -f '%U %S %e %M' -o "$work/first" "$cli" -settingsdir "$cfg" -start Note > /dev/null
  read -r user sys elapsed rss < "$work/first"
  first_cpu=$(echo "$user + $sys" | bc)
  first_rss=$rss
  for ((r = 0; r < rounds; r++)); do
    /usr/bin/time -f '%U %S %e %M' -o "$work/time" "$cli" -settingsdir "$cfg" -start Note > /dev/null
    read -r user sys elapsed rss < "$work/time"
    cpu+=("$(echo "$user + $sys" | bc)")
    wall+=("$elapsed")
    ((rss > peak)) && peak=$rss
  done
  local cpu_med wall_med
  cpu_med=$(printf '%s\n' "${cpu[@]}" | sort -n | sed -n "$((rounds / 2 + 1))p")
  wall_med=$(printf '%s\n' "${wall[@]}" | sort -n | sed -n "$((rounds / 2 + 1))p")
  printf '%8d entries: CPU %6.3f s, wall %6.3f s (medians of %d), peak %6.1f MB, register %s bytes; first run CPU %6.3f s, peak %6.1f MB\n' \
    "$1" "$cpu_med" "$wall_med" "$rounds" "$(echo "$peak / 1024" | bc -l)" "$(stat -c %s "$work/register$1")" \
    "$first_cpu" "$(echo "$first_rss / 1024" | bc -l)"
  last_cpu=$cpu_med
}

run_case 0
empty_cpu=$last_cpu
run_case "$entries"
printf 'CPU ratio (%d entries / empty): %.2f\n' "$entries" "$(echo "$last_cpu / $empty_cpu" | bc -l)"
