#!/usr/bin/env bash
# Whole runs of bundlewick-cli side by side with the tools its users would otherwise
# script, on the same machine, several rounds each:
#   plain     a copy of the system's C headers,  vs  zip -r -6
#   aes       the same tree with AES-256,        vs  7zz a -tzip -mx=5 -mmt=2 -mem=AES256
#   folders   2,000 folders of one small file,   vs  zip -r -6
#   append    100 small files added to an archive of ~150 MB,  vs  zip adding the same
#   append+sync   the same, vs zip followed by a sync of its archive: bundlewick syncs
#             every archive before it replaces the old one, zip does not, and for a
#             rewritten archive of this size the disk's write dominates
#   add10     the same 100 small files added to an archive of ~10 MB, vs zip adding them;
#             add10+sync as append+sync: here the syncs, not the disk's write, dominate
#   batch     300 projects of 20 small files each, in one settings file and run as one
#             batch,  vs  a shell loop of 300 zip -r -6 calls
#   large     one file of 1 GiB, its first half random bytes, its second half the
#             lines of a service's log,   vs  zip -6
#   onefolder 1,000 small files (up to ~5 KB) in one folder,  vs  zip -r -6
#   tiny      20,000 tiny files (a few hundred bytes) over 200 folders,  vs  zip -r -6
# For each case it prints the ratio of wall times (bundlewick / peer: median, min, max
# over the rounds), the ratio of CPU times (user + system, median), each side's median
# wall time and largest peak memory (from /usr/bin/time -v), and the archive sizes; each
# round starts with the machine's load (uptime), as a shared machine skews wall times.
# Every archive is tested by unzip -t (the AES
# one by 7zz t). Use a Release build on a quiet machine; nothing here is a test.
#
# Usage: bench/compare_peers.sh [BUILD_DIR] [ROUNDS] [CORPUS] [CASES]
#   BUILD_DIR  a build with bundlewick-cli (default: build)
#   ROUNDS     rounds per case (default 3)
#   CORPUS     the tree of the plain and AES cases (default: a copy of /usr/include)
#   CASES      the cases to run, separated by spaces (default: "plain aes folders append
#              add10 batch large onefolder tiny"; append brings append+sync, add10
#              add10+sync)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-3}
corpus_src=${3:-/usr/include}
cases=" ${4:-plain aes folders append add10 batch large onefolder tiny} "
want() { [[ $cases == *" $1 "* ]]; }
cli="$PWD/$build/src/bundlewick-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
for tool in zip 7zz unzip python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
password='bench-Password-1'

# The corpus as plain files (links followed once, dangling ones left out), so that
# every tool sees the same files.
python3 - "$corpus_src" "$work/corpus" "$work/folders" "$work/big" "$work/small" "$work/large" \
  "$cases" "$work/big10" "$work/batch" "$work/onefolder" "$work/tiny" <<'PY'
import os, random, shutil, sys
src, corpus, folders, big, small, large, cases, big10, batch, onefolder, tiny = sys.argv[1:12]
if " large " in cases:
    # 1 GiB: 512 MiB that deflate cannot shrink, then 512 MiB of log lines.
    os.makedirs(large)
    rnd = random.Random(7)
    levels = ["INFO ", "DEBUG", "WARN ", "ERROR"]
    events = ["request served", "cache miss", "retry scheduled", "connection closed", "job finished"]
    with open(os.path.join(large, "service.log"), "wb") as f:
        for _ in range(512):
            f.write(rnd.randbytes(1 << 20))
        left, ms = 512 << 20, 0
        while left > 0:
            lines = []
            for _ in range(10000):
                ms += rnd.randrange(2000)
                lines.append(f"2026-12-16 {ms // 3600000 % 24:02d}:{ms // 60000 % 60:02d}:"
                             f"{ms // 1000 % 60:02d}.{ms % 1000:03d} {rnd.choice(levels)} "
                             f"[worker-{rnd.randrange(8)}] {rnd.choice(events)} "
                             f"id={rnd.randrange(100000000)} path=/api/v1/items/{rnd.randrange(5000)} "
                             f"status={404 if rnd.randrange(5) == 0 else 200} took={rnd.randrange(300)}ms\n")
            block = "".join(lines).encode()[:left]
            f.write(block)
            left -= len(block)
shutil.copytree(src, corpus, symlinks=False, ignore_dangling_symlinks=True,
                ignore=lambda d, names: [n for n in names if not (os.path.isfile(os.path.join(d, n)) or os.path.isdir(os.path.join(d, n)))])
rnd = random.Random(7)
for i in range(2000):
    d = os.path.join(folders, f"f{i:04d}")
    os.makedirs(d)
    with open(os.path.join(d, "note.txt"), "w") as f:
        f.write(f"folder {i}\n" + "small file of a many-folder tree\n" * rnd.randint(1, 40))
os.makedirs(big)
for i in range(150):   # barely compressible: the archive stays ~150 MB
    with open(os.path.join(big, f"blob{i:03d}.bin"), "wb") as f:
        f.write(rnd.randbytes(1 << 20))
os.makedirs(small)
for i in range(100):
    with open(os.path.join(small, f"added{i:03d}.txt"), "w") as f:
        f.write(f"added file {i}\n" * rnd.randint(5, 200))
os.makedirs(big10)
for i in range(10):
    with open(os.path.join(big10, f"blob{i:02d}.bin"), "wb") as f:
        f.write(rnd.randbytes(1 << 20))
for p in range(300):
    d = os.path.join(batch, f"p{p:03d}")
    os.makedirs(d)
    for i in range(20):
        with open(os.path.join(d, f"file{i:02d}.txt"), "w") as f:
            f.write(f"project {p} file {i}\n" + "a line of a small project's file\n" * rnd.randint(1, 60))
os.makedirs(onefolder)
for i in range(1000):
    with open(os.path.join(onefolder, f"file{i:04d}.txt"), "w") as f:
        f.write(f"file {i}\n" + "a small file in one folder\n" * rnd.randint(10, 200))
for d in range(200):
    os.makedirs(os.path.join(tiny, f"d{d:03d}"))
    for i in range(100):
        with open(os.path.join(tiny, f"d{d:03d}", f"t{i:03d}.txt"), "w") as f:
            f.write(f"tiny {d} {i}\n" + "a few hundred bytes of text\n" * rnd.randint(3, 15))
PY
echo "corpus: $(find "$work/corpus" -type f | wc -l) files, $(du -sb "$work/corpus" | cut -f1) bytes (from $corpus_src)"

# One project per case, all in one settings folder; archives go to $work/out.
mkdir -p "$work/cfg" "$work/out" "$work/home" "$work/data"
project() {  # index name folder archive overwrite password
  cat <<INI
ZIPProjects[$1].ProjectName=$2
ZIPProjects[$1].SourceFolder=$3
ZIPProjects[$1].SourceFilesN=1
ZIPProjects[$1].SourceFiles[1]=**/*
ZIPProjects[$1].OutputFolder={OutDir}
ZIPProjects[$1].ZIPFileName=$4
ZIPProjects[$1].Overwrite=$5
ZIPProjects[$1].ZIPPassword=$6
INI
}
{
  echo "ZIPProjectsN=10"
  project 1 Plain "$work/corpus" bw-plain.zip 1 ""
  project 2 Aes "$work/corpus" bw-aes.zip 1 "$password"
  project 3 Folders "$work/folders" bw-folders.zip 1 ""
  project 4 Big "$work/big" bw-append.zip 1 ""
  project 5 Append "$work/small" bw-append.zip 0 ""
  project 6 Large "$work/large" bw-large.zip 1 ""
  project 7 Big10 "$work/big10" bw-add10.zip 1 ""
  project 8 Add10 "$work/small" bw-add10.zip 0 ""
  project 9 OneFolder "$work/onefolder" bw-onefolder.zip 1 ""
  project 10 Tiny "$work/tiny" bw-tiny.zip 1 ""
  echo "OutDir=$work/out"
} > "$work/cfg/bw.ini"
# The batch case's 300 projects in a settings file of their own, so that the other cases
# do not load them.
mkdir -p "$work/cfg-batch" "$work/out/batch" "$work/out/zip-batch"
{
  echo "ZIPProjectsN=300"
  for p in $(seq 0 299); do
    project $((p + 1)) "$(printf 'P%03d' "$p")" "$work/batch/$(printf 'p%03d' "$p")" \
      "$(printf 'bw-%03d.zip' "$p")" 1 ""
  done
  echo "OutDir=$work/out/batch"
} > "$work/cfg-batch/bw.ini"
batch_names=$(seq -f 'P%03g' 0 299 | paste -sd, -)

bw=(env XDG_CONFIG_HOME="$work/home" XDG_DATA_HOME="$work/data" "$cli" -settingsdir "$work/cfg" -start)

# Runs a command under /usr/bin/time -v; writes "seconds peak_kib cpu_seconds" to $work/m
# (cpu: user + system).
source bench/measure.sh
measure() {
  echo "$(measure_command "$work/time.log" "$@")" \
    "$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.3f", s}' "$work/time.log")"
} > "$work/m"

results="$work/results.txt"
: > "$results"
record() {  # case side seconds peak cpu archive...
  echo "$1 $2 $3 $4 $(du -cb "${@:6}" | tail -n1 | cut -f1) $5" >> "$results"
}

# One case side by side: bundlewick runs Project into bw-CASE.zip, then the peer's
# command writes PEER-CASE.zip.
side_by_side() {  # case project peer command
  measure "${bw[@]}" "$2"; read -r s p c < "$work/m"
  record "$1" bundlewick "$s" "$p" "$c" "$work/out/bw-$1.zip"
  measure bash -c "$4"; read -r s p c < "$work/m"
  record "$1" "$3" "$s" "$p" "$c" "$work/out/$3-$1.zip"
}

# The base archives of the append case, made once and copied before each round.
if want append; then
  "${bw[@]}" Big >/dev/null
  cp "$work/out/bw-append.zip" "$work/bw-base.zip"
  (cd "$work/big" && zip -qr -6 "$work/zip-base.zip" .)
fi
if want add10; then
  "${bw[@]}" Big10 >/dev/null
  cp "$work/out/bw-add10.zip" "$work/bw-base10.zip"
  (cd "$work/big10" && zip -qr -6 "$work/zip-base10.zip" .)
fi

# An append case: bundlewick's project adds to a copy of its base archive; zip adds the
# same files to a copy of its own, once alone and once followed by a sync of its archive.
append_case() {  # case project folder base
  cp "$work/bw-$4.zip" "$work/out/bw-$1.zip"
  measure "${bw[@]}" "$2"; read -r s p c < "$work/m"
  record "$1" bundlewick "$s" "$p" "$c" "$work/out/bw-$1.zip"
  record "$1+sync" bundlewick "$s" "$p" "$c" "$work/out/bw-$1.zip"
  cp "$work/zip-$4.zip" "$work/out/zip-$1.zip"
  measure bash -c "cd '$3' && exec zip -qr -6 '$work/out/zip-$1.zip' ."; read -r s p c < "$work/m"
  record "$1" zip "$s" "$p" "$c" "$work/out/zip-$1.zip"
  cp "$work/zip-$4.zip" "$work/out/zip-$1.zip"
  measure bash -c "cd '$3' && zip -qr -6 '$work/out/zip-$1.zip' . && exec sync '$work/out/zip-$1.zip'"; read -r s p c < "$work/m"
  record "$1+sync" zip+sync "$s" "$p" "$c" "$work/out/zip-$1.zip"
}

echo "load before the rounds: $(uptime)"
for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds, load:$(uptime | sed 's/.*load average://')"
  rm -f "$work/out/"*.zip

  if want plain; then
    side_by_side plain Plain zip "cd '$work/corpus' && exec zip -qr -6 '$work/out/zip-plain.zip' ."
  fi

  if want aes; then
    side_by_side aes Aes 7zz "cd '$work/corpus' && exec 7zz a -tzip -mx=5 -mmt=2 -mem=AES256 -p'$password' '$work/out/7zz-aes.zip' ."
  fi

  if want folders; then
    side_by_side folders Folders zip "cd '$work/folders' && exec zip -qr -6 '$work/out/zip-folders.zip' ."
  fi

  if want append; then
    append_case append Append "$work/small" base
  fi

  if want add10; then
    append_case add10 Add10 "$work/small" base10
  fi

  if want batch; then
    rm -f "$work/out/batch/"*.zip "$work/out/zip-batch/"*.zip
    measure env XDG_CONFIG_HOME="$work/home" XDG_DATA_HOME="$work/data" "$cli" \
      -settingsdir "$work/cfg-batch" -start "$batch_names"; read -r s p c < "$work/m"
    record batch bundlewick "$s" "$p" "$c" "$work/out/batch/"*.zip
    measure bash -c "for d in '$work/batch'/p*; do (cd \"\$d\" && zip -qr -6 '$work/out/zip-batch/'\"\${d##*/}\".zip .) || exit 1; done"
    read -r s p c < "$work/m"
    record batch zip "$s" "$p" "$c" "$work/out/zip-batch/"*.zip
    for a in "$work/out/batch/"*.zip "$work/out/zip-batch/"*.zip; do
      unzip -tqq "$a" >/dev/null || { echo "unzip -t failed on $a" >&2; exit 1; }
    done
    [ "$(ls "$work/out/batch" | wc -l)" -eq 300 ] || { echo "the batch did not write 300 archives" >&2; exit 1; }
  fi

  if want large; then
    side_by_side large Large zip "cd '$work/large' && exec zip -q -6 '$work/out/zip-large.zip' service.log"
  fi

  if want onefolder; then
    side_by_side onefolder OneFolder zip "cd '$work/onefolder' && exec zip -qr -6 '$work/out/zip-onefolder.zip' ."
  fi

  if want tiny; then
    side_by_side tiny Tiny zip "cd '$work/tiny' && exec zip -qr -6 '$work/out/zip-tiny.zip' ."
  fi

  for a in bw-plain zip-plain bw-folders zip-folders bw-append zip-append bw-add10 zip-add10 \
           bw-large zip-large bw-onefolder zip-onefolder bw-tiny zip-tiny; do
    [ -f "$work/out/$a.zip" ] || continue
    unzip -tqq "$work/out/$a.zip" >/dev/null || { echo "unzip -t failed on $a" >&2; exit 1; }
  done
  for a in bw-aes 7zz-aes; do
    [ -f "$work/out/$a.zip" ] || continue
    7zz t -p"$password" "$work/out/$a.zip" >/dev/null || { echo "7zz t failed on $a" >&2; exit 1; }
  done
  rm -f "$work/out/bw-large.zip" "$work/out/zip-large.zip"
done

python3 - "$results" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
goals = {"plain": "<= 0.35", "aes": "<= 0.20", "folders": "<= 0.80", "append": "<= 1.00",
         "append+sync": "(info)", "add10": "(info)", "add10+sync": "<= 1.00", "batch": "<= 0.40",
         "large": "<= 0.35", "onefolder": "<= 1.00", "tiny": "<= 0.50"}
print()
print(f"{'case':<11} {'peer':<8} {'ratio median':>12} {'min':>6} {'max':>6}  {'goal':<8} {'cpu ratio':>9}"
      f" {'bw s':>7} {'peer s':>7} {'bw MiB':>7} {'peer MiB':>8} {'bw size':>11} {'peer size':>11}")
for case in ["plain", "aes", "folders", "append", "append+sync", "add10", "add10+sync", "batch",
             "large", "onefolder", "tiny"]:
    bw = [r for r in rows if r[0] == case and r[1] == "bundlewick"]
    peer = [r for r in rows if r[0] == case and r[1] != "bundlewick"]
    if not bw:
        continue
    ratios = [float(b[2]) / float(p[2]) for b, p in zip(bw, peer)]
    med = lambda rs: statistics.median(float(r[2]) for r in rs)
    peak = lambda rs: max(int(r[3]) for r in rs) / 1024
    cpu = statistics.median(float(b[5]) / max(float(p[5]), 0.001) for b, p in zip(bw, peer))
    print(f"{case:<11} {peer[0][1]:<8} {statistics.median(ratios):12.2f} {min(ratios):6.2f} {max(ratios):6.2f}"
          f"  {goals[case]:<8} {cpu:9.2f} {med(bw):7.2f} {med(peer):7.2f} {peak(bw):7.1f} {peak(peer):8.1f}"
          f" {int(bw[-1][4]):11d} {int(peer[-1][4]):11d}")
print("\nratio: bundlewick's wall time / the peer's; cpu ratio: the same for user + system time;"
      " peak: largest resident set of the rounds; size: the archive (the batch: its 300 archives"
      " together)")
PY
echo "load: $(uptime)"
