#!/bin/sh
# Installs the Debian packages Varlo needs to build and test. Idempotent:
# when every package is already present it only checks and returns.
set -eu

PACKAGES="build-essential cmake ninja-build pkg-config git \
  qt6-base-dev libasound2-dev alsa-utils libsndfile1-dev libsoxr-dev libsodium-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  clang libclang-rt-14-dev xvfb xauth poppler-utils fonts-liberation imagemagick \
  libmosquitto-dev mosquitto mosquitto-clients openssl \
  scdoc groff-base desktop-file-utils appstream shared-mime-info systemd dpkg-dev file \
  qt6-svg-dev qt6-translations-l10n multimon-ng trayer"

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
