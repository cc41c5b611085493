# Sourced by the comparison scripts. measure_command LOG CMD...: runs CMD under
# /usr/bin/time -v (its report in LOG) and prints "seconds peak_kib": its wall time and
# largest resident set. The wall time is the shell's clock (microseconds) around the
# command, as the report's own counts only hundredths, too coarse for runs of 50 ms.
# What earlier steps wrote (the other tool's archive, a copied base) goes to disk first,
# so that no side pays for flushing the other's writes.
measure_command() {
  local log=$1
  shift
  sync
  local start=$EPOCHREALTIME
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; cat "$log" >&2; exit 1; }
  local end=$EPOCHREALTIME
  python3 - "$log" "$start" "$end" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
secs = float(sys.argv[3]) - float(sys.argv[2])
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
print(f"{secs:.4f} {peak}")
PY
}
