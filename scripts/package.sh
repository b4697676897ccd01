#!/usr/bin/env bash
# Builds the Debian package of the terminal and the admin tool:
#   scripts/package.sh [--check]
# into dist/tavixpos_VERSION_ARCH.deb, from the build in build/ (made first when it is missing or
# old). It holds /opt/tavixpos (tavixpos, tavixpos-admin and the cashier's help side by side; the
# SQL scripts, the report templates and the default Program.ini are compiled into the programs as
# Qt resources), /usr/bin/tavixpos (starts the till on /var/lib/tavixpos, or TAVIX_HOME),
# /usr/bin/tavixpos-admin, a desktop entry and the sample chain of samples/chain under
# /usr/share/doc/tavixpos. Its dependencies are the libraries the programs link (dpkg-shlibdeps)
# and the plugins Qt loads by name (SQL drivers, the X platform, GStreamer) and the CJK font.
#
# --check then installs it on this machine (dpkg -i, apt-get -f for what it lacks; root or sudo),
# starts the installed tavixpos-admin --help, makes a demonstration folder with the installed
# tavixpos-admin and starts the installed terminal on it (offscreen) until its first window has
# been painted, then ends it. CI runs it (scripts/test.sh with CI=true).
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
[ "${1:-}" = "--check" ] && check=1

# What the package needs beyond the build (its X platform plugin), so that dpkg -i finds it all.
bash scripts/install-deps.sh dpkg-dev binutils qt6-qpa-plugins
bash scripts/build.sh >/dev/null
build_dir=${TAVIX_BUILD_DIR:-build}

version=$(sed -n 's/^project(Tavix .*VERSION \([0-9.]*\)).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
work=$(mktemp -d /tmp/tavix-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root

DESTDIR=$root cmake --install "$build_dir" --prefix /opt/tavixpos >/dev/null
strip --strip-unneeded "$root/opt/tavixpos/tavixpos" "$root/opt/tavixpos/tavixpos-admin"
install -D -m 755 packaging/tavixpos.sh "$root/usr/bin/tavixpos"
ln -s ../../opt/tavixpos/tavixpos-admin "$root/usr/bin/tavixpos-admin"
install -D -m 644 packaging/tavixpos.desktop "$root/usr/share/applications/tavixpos.desktop"
install -D -m 644 README.md "$root/usr/share/doc/tavixpos/README.md"
install -d "$root/usr/share/doc/tavixpos/samples/chain"
install -m 644 samples/chain/*.csv "$root/usr/share/doc/tavixpos/samples/chain/"
install -m 755 samples/chain/load.sh "$root/usr/share/doc/tavixpos/samples/chain/"

# The libraries the programs link, as Debian's tools find them.
mkdir -p "$work/debian"
printf 'Source: tavixpos\n\nPackage: tavixpos\nArchitecture: any\n' >"$work/debian/control"
libraries=$(cd "$work" && dpkg-shlibdeps -O "root/opt/tavixpos/tavixpos" "root/opt/tavixpos/tavixpos-admin" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$libraries" ] || { echo "package: dpkg-shlibdeps found no libraries" >&2; exit 1; }
rm -rf "$work/debian"
# What Qt loads by name at run time, which no linker records.
plugins="libqt6sql6-sqlite, libqt6sql6-psql, qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, fonts-wqy-microhei"

install -d "$root/DEBIAN"
install -m 755 packaging/postinst "$root/DEBIAN/postinst"
cat >"$root/DEBIAN/control" <<CONTROL
Package: tavixpos
Version: $version
Architecture: $arch
Maintainer: Tavix developers <tavix@localhost>
Section: misc
Priority: optional
Installed-Size: $(du -sk "$root" --exclude=DEBIAN | cut -f1)
Depends: $libraries, $plugins
Description: front-desk till of a retail chain's shops
 The till program (tavixpos) and its admin tool (tavixpos-admin): cashier login, shifts, sales,
 payment, member cards and receipts, on the chain's PostgreSQL account book or its own SQLite file.
CONTROL

mkdir -p dist
deb=dist/tavixpos_${version}_${arch}.deb
dpkg-deb --build --root-owner-group "$root" "$deb" >/dev/null
echo "Built $deb"
[ "$check" = 1 ] || exit 0

# Install ------------------------------------------------------------------------------------------
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >/dev/null 2>&1 ||
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -f install -y -qq --no-install-recommends >/dev/null
dpkg-query -W -f='${Status}\n' tavixpos | grep -q "install ok installed" ||
  { echo "package: tavixpos did not install" >&2; exit 1; }
for path in /opt/tavixpos/tavixpos /opt/tavixpos/tavixpos-admin "/opt/tavixpos/Tavix Software's Instruction(Front).html" \
  /usr/share/applications/tavixpos.desktop /var/lib/tavixpos; do
  [ -e "$path" ] || { echo "package: $path is missing after the install" >&2; exit 1; }
done

# Start what it installed ---------------------------------------------------------------------------
/usr/bin/tavixpos-admin --help | grep -q "^Usage: tavixpos-admin" ||
  { echo "package: the installed tavixpos-admin --help failed" >&2; exit 1; }
home=$work/till
/usr/bin/tavixpos-admin init-local --home "$home" --demo >/dev/null
log=$work/terminal.log
# Qt's painting log names each top-level window the moment it is drawn: the work-mode question
# is the terminal's first window.
TAVIX_HOME=$home QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.widgets.painting=true" \
  /usr/bin/tavixpos </dev/null >"$log" 2>&1 &
pid=$!
shown=0
for _ in $(seq 300); do
  if grep -q "top level TfrmLoginOptions" "$log"; then shown=1; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if [ "$shown" != 1 ]; then
  echo "package: the installed terminal showed no first window; its output:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
echo "Installed $deb: tavixpos-admin --help and the terminal's first window started from /opt/tavixpos"
