#!/usr/bin/env bash
# Builds Drivane and serves on the built-in demo desktop: request lines on standard input, reply
# lines on standard output.
#
#   ./scripts/run.sh < examples/sessions/hello.jsonl
#   ./scripts/run.sh path/to/scene.json < requests.jsonl     # another desktop
#
# Only replies reach standard output. Setup and build report on standard error, and read
# nothing from standard input, which is left whole for the server.
set -euo pipefail

# A scene given as argument is named from where the command was typed.
if [ $# -gt 0 ]; then
  DRIVANE_SCENE="$(realpath "$1")"
  export DRIVANE_SCENE
fi
cd "$(dirname "$0")/.."

scripts/setup.sh </dev/null >&2

# Quiet unless something goes wrong: the full configure and build log is shown on failure.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake --preset default && cmake --build --preset default --target drivane; } \
    </dev/null >"$log" 2>&1; then
  cat "$log" >&2
  echo "[run] build failed" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT

# The server ends the moment its input ends, dropping requests still queued. So that a piped
# session gets all its replies, input is held open after its end until the server has answered
# one last request of our own; requests run in arrival order, so every earlier one has been
# answered by then. That last reply is not shown.
last='{"id":"run-sh-end-of-input","op":"idle"}'
drained="$(mktemp -u)"
mkfifo "$drained"
# Opened read-write, so that neither side ever blocks opening it.
exec 3<>"$drained"
rm -f "$drained"

set +e
{
  cat
  printf '\n%s\n' "$last"
  read -r -u 3 _
} | VELMORA_DRIVANE_INHERIT=1 build/default/drivane serve | {
  # Unbuffered, so that replies show as they come when requests are typed by hand.
  sed -u -n -e '/^{"id":"run-sh-end-of-input",/ { w /dev/fd/3' -e 'd; }' -e p
  # Also when the server ended without answering it.
  echo >&3
}
status=("${PIPESTATUS[@]}")
set -e
exit "${status[1]}"
