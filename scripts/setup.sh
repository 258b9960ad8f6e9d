#!/usr/bin/env bash
# Installs every Debian package that building and testing Drivane needs, Node.js and npm included.
# Idempotent: when everything is present it changes nothing and returns at once.
#
#   scripts/setup.sh            the packages of the build, the tests and the private X11 desktop
#   scripts/setup.sh wayland    these, and those of the private GNOME Wayland session that
#                               scripts/gnome-desktop.sh starts (about 110 more packages)
set -euo pipefail

with_wayland=0
for arg in "$@"; do
  case "$arg" in
    wayland) with_wayland=1 ;;
    *) echo "usage: $0 [wayland]" >&2; exit 64 ;;
  esac
done

# One package a line.
packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  clang-format
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  rapidjson-dev
  libicu-dev
  libpng-dev
  libdeflate-dev
  libssl-dev
  clang
  libclang-rt-14-dev
  # Text in the simulated desktop's drawn windows: shaping, glyphs and the one font file it
  # loads by path.
  libfreetype-dev
  libharfbuzz-dev
  fonts-dejavu-core
  # The X11 desktop backend: AT-SPI over D-Bus (GIO, and libdbus for batches of calls), Xlib and
  # its extensions.
  libatspi2.0-dev
  libglib2.0-dev
  libdbus-1-dev
  libx11-dev
  libxext-dev
  libxtst-dev
  libxi-dev
  libxss-dev
  libxcomposite-dev
  libxdamage-dev
  libxfixes-dev
  libxres-dev
  libxrandr-dev
  libxkbcommon-dev
  # The GNOME Wayland desktop backend: screen-cast frames read in process from PipeWire.
  libpipewire-0.3-dev
  # The private desktop that the real-desktop tests start, and the applications they drive.
  xvfb
  openbox
  dbus
  dbus-x11
  at-spi2-core
  libglib2.0-bin
  x11-utils
  gtk-3-examples
  mousepad
  # One application of each other kind: Qt 5, Chromium, and xterm without any accessibility.
  featherpad
  chromium
  xterm
  # A form with a password entry for the behaviour suite.
  zenity
  # An application without accessibility, whose window the real-desktop tests still drive.
  xterm
)

# The private headless GNOME Shell session on Wayland (scripts/gnome-desktop.sh): the shell (which
# brings its compositor and the GStreamer PipeWire elements with it), dconf for its settings, the
# screen-cast services, a GTK4 application, and Qt 5's Wayland platform plugin (without it FeatherPad
# falls back to X11, which the session has not); gtk3-widget-factory, mousepad, FeatherPad and
# Chromium come from the list above. Only on request: scripts/test.sh asks for them for the suite that runs on the session.
wayland_packages=(
  gnome-shell
  dconf-service
  pipewire
  wireplumber
  gtk-4-examples
  qtwayland5
)
if [ $with_wayland -eq 1 ]; then
  packages+=("${wayland_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  # Read whole, not piped into grep -q: an early grep exit would fail the pipe under pipefail.
  status="$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)"
  if [ "$status" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
# The host-side packages in clients/ need Node.js 18 or later with npm. Debian 12's own are
# enough; a newer Node.js already installed is kept.
node_major="$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)"
if [ "$node_major" -lt 18 ] || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "[setup] installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "[setup] run as root or install sudo" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
