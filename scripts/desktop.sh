#!/usr/bin/env bash
# Starts a private X11 desktop with accessibility and real applications, runs a command in it,
# and stops everything it started, by pid, whatever way the command ends.
#
#   scripts/desktop.sh COMMAND [ARGS...]
#
# The desktop: Xvfb on a free display, a private session bus, the accessibility bus and its
# registry announced as a desktop session announces them (the root window's AT_SPI_BUS property
# and the bus's IsEnabled status), the openbox window manager, and one application of each kind:
# featherpad (Qt 5), chromium on the small form page tests/desktops/form.html (no network, a
# throwaway profile, no accessibility flag), xterm (no accessibility at all), and the GTK 3
# applications gtk3-widget-factory and mousepad, started last so that their windows are in front.
# Each piece is waited for by polling, with a time limit; nothing waits a fixed time. The command
# sees DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR of the private desktop, plus
# DRIVANE_TEST_DESKTOP=1 (which the real-desktop tests look for) and DRIVANE_DESKTOP_APPS, the
# "name=pid" list of the applications started. Set DRIVANE_DESKTOP_APPS=none beforehand to start
# no application. The command's exit status is the script's.
#
# Needs the packages of scripts/setup.sh (xvfb, openbox, at-spi2-core, dbus, x11-utils,
# libglib2.0-bin, gtk-3-examples, mousepad, featherpad, chromium, xterm).
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 64
fi

say() { echo "[desktop] $*" >&2; }

pids=()
app_pids=()
runtime_dir=""
# Asks each pid to end, waits for them all by pid with a limit of 5 s, then kills what is left.
stop_pids() {
  local pid
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  local deadline=$((SECONDS + 5))
  for pid in "$@"; do
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
  done
}
stop_all() {
  local status=$?
  # The applications first, while the buses and the X server they use are still there (Chromium
  # aborts when its bus goes first); each ends its own helper processes.
  stop_pids "${app_pids[@]}"
  # Then children of the buses (services they activated), then the rest, newest first.
  local extra=() ordered=()
  for pid in "${pids[@]}"; do
    while read -r child; do
      [ -n "$child" ] && extra+=("$child")
    done < <(ps -o pid= --ppid "$pid" 2>/dev/null || true)
  done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do ordered+=("${pids[i]}"); done
  stop_pids "${extra[@]}" "${ordered[@]}"
  if [ $status -ne 0 ] && [ -n "$runtime_dir" ]; then
    for log in "$runtime_dir"/*.log; do
      [ -s "$log" ] && { say "$(basename "$log"):"; tail -n 5 "$log" >&2; }
    done
  fi
  [ -n "$runtime_dir" ] && rm -rf "$runtime_dir"
  exit $status
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# Polls until "$@" succeeds, every 50 ms, for at most $limit seconds.
wait_for() {
  local what=$1 limit=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then
      say "timed out waiting for $what"
      return 1
    fi
    sleep 0.05
  done
}

alive() { kill -0 "$1" 2>/dev/null; }

# A clean environment for accessibility: nothing that switches the bridge off, no dconf.
unset NO_AT_BRIDGE GTK_MODULES GTK_A11Y DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export GSETTINGS_BACKEND=memory
runtime_dir="$(mktemp -d /tmp/drivane-desktop.XXXXXX)"
chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR="$runtime_dir"

# 1. The X server, on the first free display from :90.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
export DISPLAY=":$display"
# No screen saver and no display power saving: they would count as a locked screen.
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp -s 0 -dpms >"$runtime_dir/xvfb.log" 2>&1 &
pids+=($!)
wait_for "the X server on $DISPLAY" 20 xdpyinfo

# 2. A private session bus.
bus_info="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
bus_address="$(sed -n 1p <<<"$bus_info")"
pids+=("$(sed -n 2p <<<"$bus_info")")
export DBUS_SESSION_BUS_ADDRESS="$bus_address"

name_has_owner() { # bus-args... name
  local name=${*: -1}
  local answer
  answer="$(gdbus call "${@:1:$#-1}" --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "$name")"
  [ "$answer" = "(true,)" ]
}

# 3. The accessibility bus, started directly so that its pid is known. Only asked whether the
# name has an owner while waiting: a call to the name itself would activate a second launcher.
/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$runtime_dir/a11y.log" 2>&1 &
pids+=($!)
wait_for "the accessibility bus" 20 name_has_owner --session org.a11y.Bus
a11y_address="$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.a11y.Bus.GetAddress | sed -e "s/^('//" -e "s/',)\$//")"

# 4. The accessibility registry, on the accessibility bus.
/usr/libexec/at-spi2-registryd >"$runtime_dir/registry.log" 2>&1 &
pids+=($!)
wait_for "the accessibility registry" 20 name_has_owner --address "$a11y_address" \
  org.a11y.atspi.Registry

# 5. The window manager, with its usual settings plus fixed places for the applications, so that
# the GTK windows the tests use lie where they would on a desktop of their own (mousepad over
# the middle of the widget factory), whatever else is open.
sed 's|^</applications>|\
<application class="Gtk3-widget-factory"><position force="yes"><x>0</x><y>259</y></position></application>\
<application class="Mousepad"><position force="yes"><x>479</x><y>247</y></position></application>\
<application class="FeatherPad"><position force="yes"><x>0</x><y>0</y></position></application>\
<application class="XTerm"><position force="yes"><x>-0</x><y>-0</y></position></application>\
</applications>|' /etc/xdg/openbox/rc.xml >"$runtime_dir/openbox.xml"
openbox --sm-disable --config-file "$runtime_dir/openbox.xml" >"$runtime_dir/openbox.log" 2>&1 &
pids+=($!)
wm_ready() { [[ "$(xprop -root _NET_SUPPORTING_WM_CHECK)" == *"window id"* ]]; }
wait_for "the window manager" 20 wm_ready

# 6. The accessibility bus announced as a desktop session announces it, before any application
# starts, and once the window manager holds the X server open (a server whose last client leaves
# resets, and that drops the root window's properties). Qt registers only when the root window
# names the bus; toolkits read IsEnabled from the session bus.
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$a11y_address"
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null

# 7. The applications: each one is ready when its pid owns a listed window and, unless it has no
# accessibility (xterm), is among the accessibility registry's applications.
registry_pids() {
  local names
  names="$(gdbus call --address "$a11y_address" --dest org.a11y.atspi.Registry \
    --object-path /org/a11y/atspi/accessible/root \
    --method org.a11y.atspi.Accessible.GetChildren | grep -o "':[0-9.]*'" | tr -d "'")"
  for name in $names; do
    gdbus call --address "$a11y_address" --dest org.freedesktop.DBus \
      --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
      grep -o '[0-9]\+' | tail -n 1
  done
}
window_pids() {
  local id
  for id in $(xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -o '[0-9]\+$' || true
  done
}
app_ready() { # pid accessible(yes|no)
  local pid=$1 accessible=$2
  alive "$pid" || return 2
  # Read whole before matching: an early grep exit would fail the pipe under pipefail.
  local listed
  listed="$(window_pids)"
  grep -qx "$pid" <<<"$listed" || return 1
  [ "$accessible" = no ] && return 0
  listed="$(registry_pids)"
  grep -qx "$pid" <<<"$listed"
}

# Chromium on the local form page only: a throwaway profile in the runtime directory, no first-run
# dialogs, no GPU, no keyring, no background requests, and every host name unresolvable so that
# nothing leaves the machine. As root it runs only without its sandbox.
form_page="file://$(cd "$(dirname "$0")/.." && pwd)/tests/desktops/form.html"
chromium_flags=(
  --user-data-dir="$runtime_dir/chromium" --no-first-run --no-default-browser-check
  --disable-gpu --password-store=basic --disable-background-networking
  --disable-component-update --disable-sync --disable-default-apps --disable-extensions
  --disable-breakpad --disable-client-side-phishing-detection --disable-features=Translate,MediaRouter
  --metrics-recording-only --host-resolver-rules="MAP * ~NOTFOUND" --no-proxy-server
  --window-position=600,0 --window-size=1000,760
)
[ "$(id -u)" -eq 0 ] && chromium_flags+=(--no-sandbox)

apps=()
declare -A accessible=()
start_app() { # name yes|no(accessibility) command...
  local name=$1
  accessible[$name]=$2
  shift 2
  # Settings and caches of the run stay in the runtime directory.
  XDG_CONFIG_HOME="$runtime_dir/config" XDG_CACHE_HOME="$runtime_dir/cache" \
    "$@" >"$runtime_dir/$name.log" 2>&1 &
  pids+=($!)
  app_pids+=($!)
  apps+=("$name=$!")
}
wait_apps() { # names...
  local entry
  for entry in "${apps[@]}"; do
    [[ " $* " == *" ${entry%%=*} "* ]] || continue
    wait_for "${entry%%=*}" 60 app_ready "${entry#*=}" "${accessible[${entry%%=*}]}"
  done
}

if [ "${DRIVANE_DESKTOP_APPS:-}" != "none" ]; then
  # The other toolkits first, then the GTK applications, whose windows the tests mostly use, in
  # front of them.
  start_app featherpad yes featherpad
  start_app chromium yes chromium "${chromium_flags[@]}" "$form_page"
  start_app xterm no xterm
  wait_apps featherpad chromium xterm
  for app in gtk3-widget-factory mousepad; do
    start_app "$app" yes "$app"
  done
  wait_apps gtk3-widget-factory mousepad
fi

export DRIVANE_TEST_DESKTOP=1
export DRIVANE_DESKTOP_APPS="${apps[*]:-}"
say "ready on $DISPLAY: ${DRIVANE_DESKTOP_APPS:-no applications}"

set +e
"$@"
status=$?
set -e
exit $status
