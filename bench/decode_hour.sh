#!/bin/sh
# End-to-end figure for varlo-decode: renders one hour of receiver audio (a call every few
# seconds at the three bit rates, light noise) with varlo-encode, then decodes it and reports
# wall time, the multiple of real time and the peak memory.
# Usage: bench/decode_hour.sh BUILD_DIR [extra varlo-decode options]
set -eu
bin="$1/bin"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -n "${KEEP_WAV:-}" ] && trap - EXIT && echo "kept $work"
set -- "$@"
args="-o $work/hour.wav --noise 0.05 --gap 2"
n=0
seconds=0
while [ "$seconds" -lt 3600 ]; do
  case $((n % 3)) in
    0) rate=512; len=24 ;;
    1) rate=1200; len=12 ;;
    2) rate=2400; len=7 ;;
  esac
  [ "$n" -gt 0 ] && args="$args --call"
  args="$args --rate $rate --address $((100000 + n)) --function $((n % 4)) --alpha Call_$n"
  n=$((n + 1))
  seconds=$((seconds + len + 2))
done
"$bin/varlo-encode" $args
echo "calls sent $n"
python3 - "$bin/varlo-decode" "$work/hour.wav" "$@" <<'PY'
import resource, subprocess, sys, time
t = time.time()
out = subprocess.run(sys.argv[1:], capture_output=True, check=True).stdout
wall = time.time() - t
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
calls = out.count(b"\n")
print(f"calls {calls}  wall {wall:.2f} s  {3600 / wall:.0f}x real time  peak {peak:.1f} MB")
PY
