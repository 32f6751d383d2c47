#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#
#   scripts/install-deps.sh [app|tests] [--list] [--root DIR]
#
# "app" (run.sh): what the application needs to build (Release, tests off)
# and to run, with Xvfb for a machine without a display. "tests" (test.sh,
# and the default): that and what the tests add, their tools and the servers
# they start by hand. A server that the run installs is left disabled, so
# that it does not start at boot; a server that was installed before the run
# is the user's and stays as it is. --list prints the mode's packages, one a
# line, and installs nothing. --root DIR (default /) is where the folders the
# script edits itself lie (the policy file, the units' links); the package
# tools are the ones PATH finds, so that a test runs the script on a
# temporary tree with stand-ins for them.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed at most once per run, and only when something is missing; a run
# that finds nothing missing changes nothing.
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
# installation, each named after its package; the tests start their own
# instances.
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
if [ "$(id -u)" -ne 0 ] && [ -z "$root" ]; then SUDO="sudo"; fi

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

# unit_file <unit>: the unit's file below the root, the administrator's copy
# first.
unit_file() {
  local dir
  for dir in etc/systemd/system lib/systemd/system usr/lib/systemd/system; do
    if [ -f "$root/$dir/$1" ] && [ ! -L "$root/$dir/$1" ]; then
      echo "$root/$dir/$1"
      return 0
    fi
  done
  return 1
}

# install_links <unit> [<units already followed>...]: the links that enabling
# the unit makes, from its [Install] section: WantedBy= and RequiredBy= in
# the targets' .wants and .requires folders, Alias= beside them, and those of
# the units that Also= names.
install_links() {
  local unit=$1 file line key value section=""
  shift
  local followed=("$@" "$unit") also=() values
  file=$(unit_file "$unit") || return 0
  while IFS= read -r line || [ -n "$line" ]; do
    # (A comment's key is none of those below.)
    case $line in
      '['*) section=$line; continue ;;
      *=*) ;;
      *) continue ;;
    esac
    [ "$section" = "[Install]" ] || continue
    key=${line%%=*} value=${line#*=}
    read -ra values <<<"$value"
    for value in "${values[@]}"; do
      case ${key//[[:space:]]/} in
        WantedBy) echo "$root/etc/systemd/system/$value.wants/$unit" ;;
        RequiredBy) echo "$root/etc/systemd/system/$value.requires/$unit" ;;
        Alias) echo "$root/etc/systemd/system/$value" ;;
        Also) also+=("$value") ;;
      esac
    done
  done <"$file"
  for unit in "${also[@]}"; do
    case " ${followed[*]} " in
      *" $unit "*) ;;
      *) install_links "$unit" "${followed[@]}" ;;
    esac
  done
}

# disable_service <service>: undoes what its package's installation enabled:
# the links of its unit's [Install] section go, and its System V start links
# become stop links, as update-rc.d's disable turns them. Links in the user's
# own targets stay (systemctl disable, and update-rc.d's disable through it,
# would remove every link to the unit).
disable_service() {
  local service=$1 link links start_link
  mapfile -t links < <(install_links "$service.service")
  for link in "${links[@]}"; do
    if [ -L "$link" ]; then $SUDO rm -f "$link"; fi
  done
  for start_link in "$root"/etc/rc[S2345].d/S[0-9][0-9]"$service"; do
    if [ -L "$start_link" ]; then
      $SUDO mv -f "$start_link" "${start_link%/*}/K${start_link##*/S}"
    fi
  done
  for link in "${links[@]}"; do
    if [ -L "$link" ]; then
      echo "install-deps: could not remove $link" >&2
      return 1
    fi
  done
  if compgen -G "$root/etc/rc[S2345].d/S[0-9][0-9]$service" >/dev/null; then
    echo "install-deps: could not disable the System V start links of $service" >&2
    return 1
  fi
  echo "install-deps: $service.service disabled (the tests start it by hand)"
}

# finish: what every exit after the installation began runs, a signal's too.
# The policy file goes if this run wrote it, and the servers that this run
# installed are disabled (an interrupted installation may have configured some).
finish() {
  trap '' INT TERM HUP
  local status=0 service disabled=0
  if [ "$policy_written" -eq 1 ]; then
    $SUDO rm -f "$policy" || status=1
    policy_written=0
  fi
  for service in "${servers_absent_before[@]}"; do
    if installed "$service"; then
      disable_service "$service" || status=1
      disabled=1
    fi
  done
  # A running systemd reads the links again, as after systemctl's own edits.
  if [ $disabled -eq 1 ] && [ -z "$root" ] && [ -d /run/systemd/system ]; then
    $SUDO systemctl daemon-reload || status=1
  fi
  return $status
}

on_exit() {
  local status=$?
  finish || [ $status -ne 0 ] || status=1
  exit $status
}

# Ends by the same signal, so that the caller sees why the script ended.
on_signal() {
  trap - EXIT
  finish || true
  trap - "$1"
  kill -s "$1" $$
}

missing=()
for pkg in "${packages[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

servers_absent_before=()
for service in "${TEST_SERVICES[@]}"; do
  installed "$service" || servers_absent_before+=("$service")
done

# Services must not start themselves at install time; the tests start what
# they need. A policy file that was there before is the user's: it is neither
# replaced nor removed.
policy=$root/usr/sbin/policy-rc.d
policy_written=0
trap on_exit EXIT
for signal in INT TERM HUP; do trap "on_signal $signal" "$signal"; done

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if [ ! -e "$policy" ] && [ ! -L "$policy" ]; then
  policy_written=1
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
fi
# In the foreground: a signal's trap waits for apt-get's end, so that the
# policy file stays until no maintainer script is left to start a service.
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
