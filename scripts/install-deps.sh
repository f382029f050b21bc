#!/usr/bin/env bash
# Installs the Debian 12 packages the player and its tests need, if missing.
# With --player, only what building and playing need (scripts/play.sh).
set -euo pipefail

player_packages=(
  # build
  cmake ninja-build g++ pkg-config ccache qt6-base-dev qt6-base-dev-tools
  libcurl4-openssl-dev libpulse-dev
  # the engine's decoders
  libmpg123-dev libfaad-dev libvorbis-dev libopus-dev libogg-dev libopusfile-dev
  # run
  qt6-qpa-plugins libxcb-cursor0 fonts-dejavu-core python3 pulseaudio pulseaudio-utils
)
packages=(
  "${player_packages[@]}"
  # tests and tools
  xvfb xdotool x11-utils imagemagick ffmpeg mpg123 dbus dbus-x11 trayer iproute2 procps time
  python3-dbus python3-gi gir1.2-glib-2.0 util-linux python3-numpy python3-cryptography
  # real links for the soak: a firewall and traffic shaping inside the test's namespaces
  nftables
  # real streaming servers: Icecast2 for the engine's resume tests (tools/icecast_relay.py);
  # mpd's own HTTP output, which keeps no backlog and encodes Vorbis by quality
  icecast2 mpd
  # fixtures in other formats
  vorbis-tools opus-tools
  # desktops: window manager, media keys, screen readers, Wayland
  openbox playerctl python3-pyatspi at-spi2-core weston qt6-wayland
  # a notification service that shows what the program sends
  dunst
  # real desktop hosts: the XFCE panel with its notification area and notification service;
  # GNOME Shell with the AppIndicator extension, gjs for its notifications and XWayland for
  # its Wayland session
  xfce4-panel xfwm4 xfconf xfce4-notifyd
  gnome-shell gnome-shell-extension-appindicator gjs xwayland libglib2.0-bin
  # packaging checks
  desktop-file-utils appstream lintian dpkg-dev fakeroot file librsvg2-bin
  # fuzzing and leak checks
  clang libclang-rt-14-dev
  # benchmark peers
  mpv
)

# The Windows build (scripts/build-windows.sh): the kit's compilers, Wine to run and test what
# they build, NSIS for the installer.
windows_packages=(
  cmake ninja-build pkg-config ccache
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 nsis icoutils
)
packages+=("${windows_packages[@]}")

[ "${1:-}" = --player ] && packages=("${player_packages[@]}")
[ "${1:-}" = --windows ] && packages=("${windows_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "==> all ${#packages[@]} packages are installed"
  exit 0
fi

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "==> installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
