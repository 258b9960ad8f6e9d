#!/usr/bin/env bash
# Builds one preset and runs the whole test suite on it; with the default preset, also the tests
# of the Node client and the MCP server (clients/) against the built helper.
#
#   scripts/test.sh            # default (RelWithDebInfo)
#   scripts/test.sh asan       # AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/test.sh tsan       # ThreadSanitizer
#   scripts/test.sh tsan-x11   # ThreadSanitizer with the X11 backend (its threads; not run by CI)
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${1:-default}"
case "$preset" in
  default | asan | tsan | tsan-x11) ;;
  *)
    echo "usage: $0 [default|asan|tsan|tsan-x11]" >&2
    exit 64
    ;;
esac

# The default preset's suite runs on the private GNOME Wayland session too: its packages as well.
if [ "$preset" = default ]; then
  scripts/setup.sh wayland </dev/null
else
  scripts/setup.sh </dev/null
fi

# Two cores: two compile jobs (the test preset runs two tests at a time as well).
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

echo "[test] configuring and building preset $preset" >&2
cmake --preset "$preset" </dev/null >/dev/null
cmake --build --preset "$preset" </dev/null

# Any sanitizer report fails the test that caused it.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan_glib.supp"

# The default and tsan-x11 presets run on a private X11 desktop with real applications, so that
# the real-desktop tests run too; the asan and tsan presets are built without the X11 backend
# (those tests skip), which keeps CI short.
# The tests labelled wayland run once more, inside a private headless GNOME Shell session
# (scripts/gnome-desktop.sh), and are left out of the X11 run, where they would only skip.
if [ "$preset" = default ] || [ "$preset" = tsan-x11 ]; then
  echo "[test] running the tests of preset $preset on a private desktop" >&2
  scripts/desktop.sh ctest --preset "$preset" -LE wayland </dev/null
  if [ "$preset" = default ]; then
    echo "[test] running the GNOME Wayland tests of preset $preset on a private GNOME session" >&2
    scripts/gnome-desktop.sh ctest --preset "$preset" -L wayland </dev/null
  fi
else
  echo "[test] running the tests of preset $preset" >&2
  ctest --preset "$preset" </dev/null
fi

# The host-side packages only talk to the helper over its pipes: one run, against the default
# build, is enough. Packages come from the committed lockfile.
if [ "$preset" = default ]; then
  echo "[test] running the tests of the Node client and the MCP server" >&2
  export DRIVANE_HELPER="$PWD/build/default/drivane"
  (cd clients && npm ci --prefer-offline --ignore-scripts --no-audit --no-fund </dev/null && npm test </dev/null)
fi
