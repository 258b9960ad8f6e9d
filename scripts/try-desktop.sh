#!/usr/bin/env bash
# Serves on a real desktop without having one: starts a private X11 desktop (Xvfb, openbox,
# the accessibility bus, the applications of scripts/desktop.sh), builds Drivane and serves on
# that desktop, reading requests from standard input. Everything stops when the input ends.
#
#   ./scripts/try-desktop.sh < examples/sessions/x11.jsonl
#
# Only replies reach standard output.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh </dev/null >&2
DRIVANE_DESKTOP=x11 exec scripts/desktop.sh scripts/run.sh
