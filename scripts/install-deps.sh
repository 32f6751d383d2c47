#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#
#   scripts/install-deps.sh [app|tests] [--list] [--root DIR]
#
# "app" (run.sh): what the application needs to build (Release, tests off)
# and to run, with Xvfb for a machine without a display. "tests" (test.sh,
# and the default): that and what the tests add, their tools and the servers
# they start by hand; those servers' units are left disabled, so that none of
# them starts at boot. --list prints the mode's packages, one a line, and
# installs nothing. --root DIR (default /) is where the folders the script
# edits itself lie (the policy file, the units' links); the package tools are
# the ones PATH finds, so that a test runs the script on a temporary tree with
# stand-ins for them.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed at most once per run, and only when something is missing.
set -euo pipefail

APP_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache
  # libraries
  libexpat1-dev libssl-dev libcurl4-openssl-dev
  libgloox-dev libgnutls28-dev libnice-dev libglib2.0-dev libortp-dev
  libavformat-dev libavcodec-dev libavutil-dev
  libopus-dev libx264-dev libyuv-dev libplist-dev
  libx11-dev libxext-dev libxrandr-dev libxfixes-dev
  libpulse-dev libv4l-dev libsecret-1-dev
  qt6-base-dev
  # the virtual X server run.sh starts where there is no display
  xvfb
  # secret-tool, with which the README stores the LAN account's password
  libsecret-tools
)

TEST_PACKAGES=(
  # test frameworks, the fuzz configuration's compiler, a faster linker
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  # libraries only the tests use
  libswscale-dev libswresample-dev
  # test tools and services
  ffmpeg xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils x11-apps
  pulseaudio pulseaudio-utils prosody coturn libxml2-utils python3 curl
  iproute2 nftables dbus dbus-x11 gnome-keyring openssl procps util-linux
  # a small window manager and an input driver: the windows' close as a user
  # makes it
  evilwm xdotool
  # packet decoding of the RTP channels' loopback hops
  tshark
  # XMPP client for the internet-domain tests (plays the account's other clients)
  python3-slixmpp
)

# System services of TEST_PACKAGES that their packages enable at
# installation; the tests start their own instances.
TEST_SERVICES=(prosody coturn)

usage() { echo "usage: $0 [app|tests] [--list] [--root DIR]" >&2; exit 2; }
mode=tests list=0 root=/
while [ $# -gt 0 ]; do
  case $1 in
    app | tests) mode=$1 ;;
    --list) list=1 ;;
    --root) [ $# -ge 2 ] || usage; root=$2; shift ;;
    *) usage ;;
  esac
  shift
done
root=${root%/}

packages=("${APP_PACKAGES[@]}")
[ "$mode" = app ] || packages+=("${TEST_PACKAGES[@]}")

if [ $list -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# enabled <service>: whether the service starts at boot, through systemd or
# System V start links.
enabled() {
  compgen -G "$root/etc/systemd/system/*.wants/$1.service" >/dev/null ||
    compgen -G "$root/etc/rc[2-5].d/S[0-9][0-9]$1" >/dev/null
}

# Works without a running systemd too: systemctl then only edits the links,
# and where it is missing the links go by hand.
disable_service() {
  local service=$1
  if command -v systemctl >/dev/null; then
    # Also turns the System V start links into stop links.
    $SUDO systemctl disable "$service.service" >/dev/null 2>&1 || true
  fi
  $SUDO rm -f "$root"/etc/systemd/system/*.wants/"$service.service"
  if compgen -G "$root/etc/rc[2-5].d/S[0-9][0-9]$service" >/dev/null; then
    $SUDO update-rc.d "$service" disable >/dev/null 2>&1 || true
  fi
  if enabled "$service"; then
    echo "install-deps: could not disable $service.service" >&2
    return 1
  fi
  echo "install-deps: $service.service disabled (the tests start it by hand)"
}

disable_test_services() {
  [ "$mode" = tests ] || return 0
  local service
  for service in "${TEST_SERVICES[@]}"; do
    if enabled "$service"; then disable_service "$service"; fi
  done
}

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  disable_test_services
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Services must not start themselves at install time; the tests start what they need.
policy=$root/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
  created_policy=1
fi
status=0
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
if [ $created_policy -eq 1 ]; then $SUDO rm -f "$policy"; fi
disable_test_services
exit $status
