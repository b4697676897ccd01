#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the terminal need (a CJK font among them:
# the demonstration data and several texts are Chinese; the print spooler with its client tools for
# printing and the printer tests, poppler-utils to read printed PDFs back; GStreamer's plugins for the
# second screen's video, its tools to make a test clip; libxlsxwriter for the look-up screens' .xlsx
# export, python3-openpyxl for the tests to read those files back; openssl to make the test cluster's
# certificates; pgbouncer to run the linked-net tests through a pooler). Quiet when all is there.
# Packages named as arguments are installed with them (scripts that need more than the build).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql qt6-serialport-dev
  qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-tools
  libsodium-dev libsqlite3-dev sqlite3 libpq-dev
  libxlsxwriter-dev python3-openpyxl
  postgresql postgresql-contrib pgbouncer openssl
  googletest libgtest-dev libbenchmark-dev
  cups-daemon cups-client libcups2-dev poppler-utils
  socat xvfb xauth
  fonts-wqy-microhei fontconfig
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root or sudo" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
