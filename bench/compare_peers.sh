#!/usr/bin/env bash
# Whole runs against other ZIP tools: builds one archive of a generated source tree with
# bundlewick-cli, Info-ZIP zip, 7-Zip and bsdtar, and prints wall time, peak memory and
# archive size of each. Every archive is then tested by unzip -t.
#
# Usage: bench/compare_peers.sh [BUILD_DIR] [FILES] [FILE_KIB]
#   BUILD_DIR  a build with bundlewick-cli (default: build)
#   FILES      number of source files (default 2000)
#   FILE_KIB   size of each file in KiB (default 64)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-2000}
kib=${3:-64}
cli="$PWD/$build/src/bundlewick-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
for tool in zip 7zz bsdtar unzip python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/src"
python3 - "$src" "$files" "$kib" <<'PY'
import os, random, sys
root, count, kib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(7)
words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(500)]
for i in range(count):
    d = os.path.join(root, f"d{i % 20:02d}", f"s{i % 7}")
    os.makedirs(d, exist_ok=True)
    size = kib * 1024
    if i % 4 == 0:   # a quarter incompressible
        data = rnd.randbytes(size)
    else:
        data = b" ".join(rnd.choice(words) for _ in range(size // 5))[:size]
    with open(os.path.join(d, f"f{i}.dat"), "wb") as f:
        f.write(data)
PY
total=$(du -sb "$src" | cut -f1)

mkdir -p "$work/cfg" "$work/out"
cat > "$work/cfg/bw.ini" <<INI
ZIPProjectsN=1
ZIPProjects[1].ProjectName=Bench
ZIPProjects[1].SourceFolder=$src
ZIPProjects[1].SourceFilesN=1
ZIPProjects[1].SourceFiles[1]=**/*
ZIPProjects[1].OutputFolder={OutDir}
ZIPProjects[1].ZIPFileName=bundlewick.zip
OutDir=$work/out
INI

measure() {  # name, archive, command...
  local name=$1 archive=$2; shift 2
  rm -f "$archive"
  python3 - "$name" "$archive" "$total" "$@" <<'PY'
import os, resource, subprocess, sys, time
name, archive, total, cmd = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
t0 = time.monotonic()
subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.monotonic() - t0
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024
if subprocess.run(["unzip", "-tqq", archive], stdout=subprocess.DEVNULL).returncode != 0:
    sys.exit(f"{name}: unzip -t failed")
size = os.path.getsize(archive)
print(f"{name:<12} {wall:8.2f} s {peak:6d} MiB peak {size:11d} bytes ({100 * size / total:5.1f}%)")
PY
}

echo "source: $files files of $kib KiB ($total bytes)"
measure bundlewick "$work/out/bundlewick.zip" env XDG_CONFIG_HOME="$work/home" XDG_DATA_HOME="$work/data" "$cli" -settingsdir "$work/cfg" -start Bench
measure zip "$work/out/zip.zip" bash -c "cd '$src' && zip -qr -6 '$work/out/zip.zip' ."
measure 7zz "$work/out/7zz.zip" bash -c "cd '$src' && 7zz a -tzip -mx5 -mmt=1 '$work/out/7zz.zip' . >/dev/null"
measure bsdtar "$work/out/bsdtar.zip" bash -c "cd '$src' && bsdtar --format zip -cf '$work/out/bsdtar.zip' ."
