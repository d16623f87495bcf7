#!/bin/sh
# Installs the Debian packages Varlo needs to build and run; with --tests also what the tests,
# the benchmarks and the package check use. Idempotent: when every package is already
# present it only checks and returns.
set -eu

# To build the programs, the driver library and the data files, and to run them.
PACKAGES="build-essential cmake ninja-build pkg-config git \
  qt6-base-dev qt6-svg-dev libasound2-dev alsa-utils libsndfile1-dev libsoxr-dev libsodium-dev \
  libmosquitto-dev scdoc qt6-translations-l10n libliquid-dev libsoapysdr-dev"

# To build and run the tests and benchmarks, and to check the Debian package.
TEST_PACKAGES="libgtest-dev libgmock-dev googletest libbenchmark-dev \
  clang libclang-rt-14-dev xvfb xauth poppler-utils fonts-liberation imagemagick \
  mosquitto mosquitto-clients openssl \
  groff-base desktop-file-utils appstream shared-mime-info systemd dpkg-dev file \
  multimon-ng trayer"

case "${1:-}" in
  --tests) PACKAGES="$PACKAGES $TEST_PACKAGES" ;;
  "") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "setup: installing:$missing"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # shellcheck disable=SC2086
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
echo "setup: all packages present"
