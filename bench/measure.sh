# Sourced by the comparison scripts. measure_command LOG CMD...: runs CMD under
# /usr/bin/time -v (its report in LOG) and prints "seconds peak_kib": its wall time and
# largest resident set. What earlier steps wrote (the other tool's archive, a copied
# base) goes to disk first, so that no side pays for flushing the other's writes.
measure_command() {
  local log=$1
  shift
  sync
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; cat "$log" >&2; exit 1; }
  python3 - "$log" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (.*)", text).group(1)
secs = sum(float(p) * 60 ** i for i, p in enumerate(reversed(wall.split(":"))))
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
print(f"{secs:.3f} {peak}")
PY
}
