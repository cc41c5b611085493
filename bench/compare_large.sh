#!/usr/bin/env bash
# Whole runs of bundlewick-cli past the classic limits of the format, side by side with
# zip -r -6 on the same data, one round each (they take minutes):
#   sparse    one sparse file of 5 GiB (zeros: cheap on disk, compresses to little)
#   many      70,000 small files in 70 folders
#   past4gib  about 4.5 GB of incompressible files (45 of 100 MB): an archive past 4 GiB
# For each case it prints each side's wall time, peak memory (from /usr/bin/time -v) and
# archive size, and each archive is tested by 7zz t. Needs about 14 GB free in the
# temporary folder (TMPDIR). Use a Release build on a quiet machine; nothing here is a test.
#
# Usage: bench/compare_large.sh [BUILD_DIR] [CASES...]
#   BUILD_DIR  a build with bundlewick-cli (default: build)
#   CASES      any of sparse, many, past4gib (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
if [ $# -gt 0 ]; then cases=("$@"); else cases=(sparse many past4gib); fi
cli="$PWD/$build/src/bundlewick-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
for tool in zip 7zz python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cfg" "$work/out" "$work/home" "$work/data"

make_data() {  # case
  case $1 in
    sparse) mkdir -p "$work/sparse" && truncate -s 5G "$work/sparse/disk.img" ;;
    many) python3 - "$work/many" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(70):
    os.makedirs(os.path.join(root, f"d{d:02d}"))
    for i in range(1000):
        with open(os.path.join(root, f"d{d:02d}", f"f{i:04d}.txt"), "w") as f:
            f.write(f"small file {d}/{i}\n" * (1 + i % 7))
PY
      ;;
    past4gib) python3 - "$work/past4gib" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
for i in range(45):   # incompressible: the archive stays past 4 GiB
    with open(os.path.join(root, f"blob{i:02d}.bin"), "wb") as f:
        for _ in range(100):
            f.write(os.urandom(1000 * 1000))
PY
      ;;
  esac
}

{
  echo "ZIPProjectsN=${#cases[@]}"
  i=0
  for c in "${cases[@]}"; do
    i=$((i + 1))
    cat <<INI
ZIPProjects[$i].ProjectName=$c
ZIPProjects[$i].SourceFolder=$work/$c
ZIPProjects[$i].SourceFilesN=1
ZIPProjects[$i].SourceFiles[1]=**/*
ZIPProjects[$i].OutputFolder={OutDir}
ZIPProjects[$i].ZIPFileName=bw-$c.zip
ZIPProjects[$i].Overwrite=1
INI
  done
  echo "OutDir=$work/out"
} > "$work/cfg/bw.ini"

source bench/measure.sh
# Prints "seconds peak_mib" of a command (bench/measure.sh).
measure() {
  measure_command "$work/time.log" "$@" | awk '{ printf "%.1f %.1f\n", $1, $2 / 1024 }'
}

printf '%-9s %-11s %9s %9s %14s\n' case side seconds peak_MiB archive_bytes
for c in "${cases[@]}"; do
  make_data "$c"
  read -r s p < <(measure env XDG_CONFIG_HOME="$work/home" XDG_DATA_HOME="$work/data" \
    "$cli" -settingsdir "$work/cfg" -start "$c")
  printf '%-9s %-11s %9s %9s %14s\n' "$c" bundlewick "$s" "$p" "$(stat -c %s "$work/out/bw-$c.zip")"
  7zz t "$work/out/bw-$c.zip" >/dev/null || { echo "7zz t failed on bw-$c.zip" >&2; exit 1; }
  rm -f "$work/out/bw-$c.zip"
  read -r s p < <(measure bash -c "cd '$work/$c' && exec zip -qr -6 '$work/out/zip-$c.zip' .")
  printf '%-9s %-11s %9s %9s %14s\n' "$c" "zip -r -6" "$s" "$p" "$(stat -c %s "$work/out/zip-$c.zip")"
  7zz t "$work/out/zip-$c.zip" >/dev/null || { echo "7zz t failed on zip-$c.zip" >&2; exit 1; }
  rm -rf "$work/out/zip-$c.zip" "${work:?}/$c"
done
