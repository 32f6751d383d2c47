#!/usr/bin/env bash
# Installs what the application needs to build and run and is missing (none
# of the tests' tools and servers), builds the Release configuration and
# starts the application.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh app
./scripts/build-release.sh

app=build/release/app/qvsender
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number and writes it once it accepts clients.
  # -noreset: by default the server resets when its last client leaves and
  # drops a connection that arrives during the reset, so a tool that looks
  # at the display before the application connects would keep it out.
  display_file=$(mktemp)
  Xvfb -noreset -displayfd 3 -screen 0 1920x1080x24 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null; rm -f "$display_file"' EXIT
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    kill -0 $xvfb_pid 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "run.sh: the virtual X server did not start." >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$display_file")"
  echo "run.sh: no display is set; started a virtual X server (Xvfb $DISPLAY) for the application."
fi
# Ctrl-C reaches the application, which stops playback and restores the
# display before it ends.
"$app" "$@"
