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

# Inherit mode: serve at once, without the host's launch chain.
export VELMORA_DRIVANE_INHERIT=1
exec build/default/drivane serve
