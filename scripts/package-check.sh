#!/bin/sh
# Builds the Debian package from a finished build, installs it with apt-get, checks that the
# installed programs run and that the desktop entry, file type, manuals and service are in
# place, and removes the package again (also when a check fails).
# Usage: scripts/package-check.sh [BUILD_DIR]   (root, or a user with sudo)
set -eu
cd "$(dirname "$0")/.."
build="${1:-build}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
apt() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
fail() { echo "package-check: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' varlo 2>/dev/null | grep -q "install ok installed"; then
  fail "a varlo package is installed already; remove it first"
fi

out="$(pwd)/$build/package"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out.log" 2>&1 ||
  { cat "$out.log" >&2; fail "cpack failed"; }
deb=$(ls "$out"/varlo_*.deb)
echo "package-check: built $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "package-check: Depends: $depends"
case "$depends" in *libc6*) ;; *) fail "no library dependencies from dpkg-shlibdeps" ;; esac

cleanup() {
  apt remove --purge -y -qq varlo >/dev/null 2>&1 || true
}
trap cleanup EXIT
apt install -y -qq --no-install-recommends "$deb" >/dev/null || fail "apt-get install failed"

# The installed programs run.
[ "$(/usr/bin/varlo-decode --version)" = "varlo-decode $(dpkg-deb -f "$deb" Version)" ] ||
  fail "varlo-decode --version: $(/usr/bin/varlo-decode --version)"
TZ=UTC LC_ALL=C /usr/bin/varlo-decode --time-base 1700000000 samples/calls.wav >"$out/calls.txt"
cmp "$out/calls.txt" samples/calls.expected.txt || fail "the installed varlo-decode decodes differently"
# The driver is found in its private folder.
TZ=UTC LC_ALL=C /usr/bin/varlo-decode --via-serial samples/calls.wav | grep -q "COM" ||
  fail "the installed varlo-decode cannot use the driver"
/usr/bin/varlo-encode --version >/dev/null
if [ -x "$build/bin/varlo" ]; then
  [ -x /usr/bin/varlo ] || fail "the package lacks the desktop program"
  QT_QPA_PLATFORM=offscreen /usr/bin/varlo --version | grep -q "varlo" || fail "varlo --version"
else
  echo "package-check: the desktop program is not built; varlo --version skipped"
fi

# Desktop entry, file type, icon, metadata, manuals, service.
desktop-file-validate /usr/share/applications/varlo.desktop || fail "desktop entry"
grep -q ":application/x-varlo-document:\*\.kvx$" /usr/share/mime/globs2 ||
  fail "the MIME database does not know *.kvx"
grep -q "^application/x-varlo-document=.*varlo.desktop" /usr/share/applications/mimeinfo.cache ||
  fail "*.kvx is not opened with varlo"
[ -f /usr/share/icons/hicolor/scalable/apps/varlo.svg ] || fail "icon"
appstreamcli validate --no-net /usr/share/metainfo/org.quenmarsh.varlo.metainfo.xml >/dev/null ||
  fail "metainfo"
for page in varlo varlo-decode varlo-encode; do
  ls /usr/share/man/man1/"$page".1* >/dev/null 2>&1 || fail "manual $page(1) missing"
done
systemd-analyze verify /usr/lib/systemd/system/varlo-monitor@.service || fail "service unit"

apt remove --purge -y -qq varlo >/dev/null || fail "apt-get remove failed"
trap - EXIT
for f in /usr/bin/varlo-decode /usr/lib/varlo /usr/share/applications/varlo.desktop; do
  [ ! -e "$f" ] || fail "$f is left after removal"
done
echo "package-check: package built, installed, checked and removed"
