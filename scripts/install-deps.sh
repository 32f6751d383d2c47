#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the application need.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed at most once per run, and only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  # libraries
  libexpat1-dev libssl-dev libcurl4-openssl-dev
  libgloox-dev libgnutls28-dev libnice-dev libglib2.0-dev libortp-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libopus-dev libx264-dev libyuv-dev libplist-dev
  libx11-dev libxext-dev libxrandr-dev libxfixes-dev
  libpulse-dev libv4l-dev libsecret-1-dev
  qt6-base-dev
  # test tools and services
  ffmpeg xserver-xorg-core xserver-xorg-video-dummy xvfb x11-xserver-utils x11-utils x11-apps
  pulseaudio pulseaudio-utils prosody coturn libxml2-utils python3 curl
  iproute2 nftables dbus dbus-x11 gnome-keyring libsecret-tools openssl procps util-linux
  # a small window manager and an input driver: the windows' close as a user
  # makes it
  evilwm xdotool
  # packet decoding of the RTP channels' loopback hops
  tshark
  # XMPP client for the internet-domain tests (plays the account's other clients)
  python3-slixmpp
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Services must not start themselves at install time; the tests start what they need.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
  created_policy=1
fi
status=0
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
if [ $created_policy -eq 1 ]; then $SUDO rm -f "$policy"; fi
exit $status
