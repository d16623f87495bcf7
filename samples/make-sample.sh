#!/bin/sh
# Regenerates samples/calls.wav and its expected decoder output with the tools of a build.
# Usage: samples/make-sample.sh BUILD_DIR
set -eu
bin="$1/bin"
here="$(cd "$(dirname "$0")" && pwd)"
"$bin/varlo-encode" -o "$here/calls.wav" --noise 0.05 --seed 7 \
  --rate 512 --address 1234567 --function 0 --numeric "0815 4711" \
  --call --rate 512 --address 200000 --function 3 --alpha "Hello from 512 bit/s" \
  --call --rate 1200 --address 2097151 --function 1 --beep \
  --call --rate 1200 --address 4512 --function 2 --alpha "Grüße aus München, 21.5 Grad" \
  --call --rate 1200 --address 16 --function 0 --numeric "112" \
  --call --rate 2400 --address 99999 --function 2 --numeric "3581321 0800" \
  --call --rate 2400 --address 777775 --function 3 --alpha "QRV 439.9875 MHz (DB0XYZ)" \
  --call --rate 2400 --address 42 --function 0 --beep
TZ=UTC LC_ALL=C "$bin/varlo-decode" --time-base 1700000000 "$here/calls.wav" > "$here/calls.expected.txt"
