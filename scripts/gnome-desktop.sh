#!/usr/bin/env bash
# Starts a private headless GNOME Shell session on Wayland with accessibility and real GTK
# applications, runs a command in it, and stops everything it started, by pid, whatever way the
# command ends. The Wayland sibling of scripts/desktop.sh.
#
#   scripts/gnome-desktop.sh COMMAND [ARGS...]
#
# The session: a private "system" bus (GNOME Shell asks it for logind) and a private session bus;
# HOME and every XDG_* folder in a fresh private folder, so that nothing is written outside it and
# no state of an earlier run comes back; settings through gsettings; pipewire and wireplumber
# (screen casts); gnome-shell headless on a 1920x1080 virtual monitor with the project's extension
# (src/platform/wayland/extension) enabled and the overview closed; then gtk3-widget-factory,
# gtk4-widget-factory and mousepad as Wayland clients. Each piece is waited for by polling, with a
# time limit; nothing waits a fixed time.
#
# The command sees WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS and
# DBUS_SYSTEM_BUS_ADDRESS of the session, HOME and the XDG_* folders, DRIVANE_TEST_DESKTOP=wayland
# and DRIVANE_DESKTOP_APPS, the "name=pid" list of the applications started. Set
# DRIVANE_DESKTOP_APPS=none beforehand to start no application. The command's exit status is the
# script's.
#
# Needs the packages that `scripts/setup.sh wayland` installs.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 64
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
extension_source="$here/../src/platform/wayland/extension"
extension_uuid="drivane-windows@drivane.org"

say() { echo "[gnome-desktop] $*" >&2; }
alive() { kill -0 "$1" 2>/dev/null; }

pids=()
session_dir=""

# Every process of the session, by pid: what we started, everything below it, and anything that
# carries the session's marker in its environment although its parent has gone (a service that
# daemonized, a process whose launcher exited).
session_pids() {
  local -A seen=()
  local queue=("${pids[@]}") pid child
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    [ -n "${seen[$pid]:-}" ] && continue
    seen[$pid]=1
    echo "$pid"
    while read -r child; do
      [ -n "$child" ] && queue+=("$child")
    done < <(ps -o pid= --ppid "$pid" 2>/dev/null || true)
  done
  [ -n "$session_dir" ] || return 0
  local environ
  for environ in $(grep -lzx "DRIVANE_GNOME_SESSION=$session_dir" /proc/[0-9]*/environ \
    2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    # Not this script, nor the subshell running this function.
    [ -n "${seen[$pid]:-}" ] || [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ] || echo "$pid"
  done
}

stop_all() {
  local status=$?
  trap - EXIT INT TERM
  set +e
  # Rounds, because a dying service may still start another process (the shell starts ibus).
  local all=() pid round deadline
  for round in 1 2 3; do
    all=()
    for pid in $(session_pids); do alive "$pid" && all+=("$pid"); done
    [ ${#all[@]} -eq 0 ] && break
    # Newest first: the applications before the shell, the shell before the buses.
    for ((i = ${#all[@]} - 1; i >= 0; i--)); do kill "${all[i]}" 2>/dev/null; done
    deadline=$((SECONDS + 5))
    for pid in "${all[@]}"; do
      while alive "$pid" && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
      kill -9 "$pid" 2>/dev/null
    done
  done
  if [ "$status" -ne 0 ] && [ -n "$session_dir" ]; then
    for log in "$session_dir"/logs/*.log; do
      [ -s "$log" ] && { say "$(basename "$log"):"; tail -n 8 "$log" >&2; }
    done
  fi
  if [ -n "$session_dir" ] && ! rm -rf "$session_dir"; then
    say "could not remove $session_dir"
  fi
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# Polls until "$@" succeeds, every 50 ms, for at most $limit seconds. A condition that returns 2
# has seen its process die: waiting longer would not help.
wait_for() {
  local what=$1 limit=$2
  shift 2
  local deadline=$((SECONDS + limit)) result
  while true; do
    result=0
    "$@" >/dev/null 2>&1 || result=$?
    [ $result -eq 0 ] && return 0
    if [ $result -eq 2 ]; then
      say "$what: its process has ended"
      return 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      say "timed out waiting for $what"
      return 1
    fi
    sleep 0.05
  done
}

started_at=$EPOCHREALTIME
elapsed() { awk -v a="$started_at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

# A clean environment: no X11, nothing that switches the accessibility bridge off, no bus or
# folder of the caller's session.
unset DISPLAY WAYLAND_DISPLAY NO_AT_BRIDGE GTK_MODULES GTK_A11Y GSETTINGS_BACKEND \
  DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS AT_SPI_BUS_ADDRESS SESSION_MANAGER \
  XDG_SESSION_ID XDG_SEAT XDG_VTNR XDG_SESSION_CLASS XDG_SESSION_DESKTOP XDG_MENU_PREFIX
session_dir="$(mktemp -d /tmp/drivane-gnome.XXXXXX)"
chmod 700 "$session_dir"
export DRIVANE_GNOME_SESSION="$session_dir"
mkdir -p "$session_dir"/{home,config,data,cache,state,run,logs}
chmod 700 "$session_dir/run"
export HOME="$session_dir/home"
export XDG_CONFIG_HOME="$session_dir/config"
export XDG_DATA_HOME="$session_dir/data"
export XDG_CACHE_HOME="$session_dir/cache"
export XDG_STATE_HOME="$session_dir/state"
export XDG_RUNTIME_DIR="$session_dir/run"
export XDG_DATA_DIRS="/usr/local/share:/usr/share"
export XDG_CONFIG_DIRS="/etc/xdg"
export XDG_SESSION_TYPE=wayland
export XDG_CURRENT_DESKTOP=GNOME
logs="$session_dir/logs"

# 1. A private "system" bus. GNOME Shell reads logind from the system bus when the machine looks
# like a systemd one, and dies at start without an answer; this bus lets anyone own any name.
cat >"$session_dir/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$XDG_RUNTIME_DIR/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
bus_address=""
start_bus() { # dbus-daemon-args...
  local info
  info="$(dbus-daemon "$@" --fork --print-address=1 --print-pid=1)"
  pids+=("$(sed -n 2p <<<"$info")")
  bus_address="$(sed -n 1p <<<"$info")"
}
start_bus --config-file="$session_dir/system-bus.conf"
export DBUS_SYSTEM_BUS_ADDRESS="$bus_address"

# 2. A private session bus, its socket in the private folder.
start_bus --session --address="unix:path=$XDG_RUNTIME_DIR/bus"
export DBUS_SESSION_BUS_ADDRESS="$bus_address"

name_has_owner() { # name
  local answer
  answer="$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1")"
  [ "$answer" = "(true,)" ]
}

# 3. Settings, through dconf on the private bus. Hot corners off: a pointer at 0,0 would open the
# overview, which swallows clicks and keys. No idle blanking and no lock screen.
settings=(
  "org.gnome.desktop.interface toolkit-accessibility true"
  "org.gnome.desktop.interface enable-animations false"
  "org.gnome.desktop.interface enable-hot-corners false"
  "org.gnome.desktop.session idle-delay 0"
  "org.gnome.desktop.screensaver lock-enabled false"
  "org.gnome.desktop.lockdown disable-lock-screen true"
  "org.gnome.shell disable-user-extensions false"
  "org.gnome.shell enabled-extensions ['$extension_uuid']"
)
for setting in "${settings[@]}"; do
  read -r schema key value <<<"$setting"
  gsettings set "$schema" "$key" "$value"
done

# The extension, into the session's own data folder.
mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
cp -r "$extension_source/$extension_uuid" "$XDG_DATA_HOME/gnome-shell/extensions/"

# 4. pipewire, then wireplumber: the compositor's screen casts go through them.
pipewire >"$logs/pipewire.log" 2>&1 &
pids+=($!)
pipewire_pid=$!
pipewire_ready() { alive "$pipewire_pid" || return 2; [ -S "$XDG_RUNTIME_DIR/pipewire-0" ]; }
wait_for "pipewire" 20 pipewire_ready
wireplumber >"$logs/wireplumber.log" 2>&1 &
pids+=($!)
wireplumber_pid=$!
# It links the screen-cast streams to their readers. Ready once it has published pipewire's
# "default" metadata, which its policy creates.
wireplumber_ready() {
  alive "$wireplumber_pid" || return 2
  local metadata
  metadata="$(pw-cli ls Metadata)"
  grep -q 'metadata.name = "default"' <<<"$metadata"
}
wait_for "wireplumber" 20 wireplumber_ready

# 5. GNOME Shell, headless, with no X11. The monitor is large enough for the widget factories'
# windows (about 1470 x 800 with their shadows): a window's screen cast is cut at the size of its
# monitor, and the tests compare whole pictures with the windows' trees. Ready once it has started (it logs so after its start-up
# animation, which opens the overview) and the extension owns its name.
wayland_display="wayland-drivane"
gnome-shell --headless --wayland --no-x11 --virtual-monitor 1920x1080 \
  --wayland-display="$wayland_display" >"$logs/gnome-shell.log" 2>&1 &
pids+=($!)
shell_pid=$!
shell_ready() {
  alive "$shell_pid" || return 2
  grep -q "GNOME Shell started" "$logs/gnome-shell.log" || return 1
  name_has_owner org.drivane.Windows
}
wait_for "gnome-shell and its extension" 60 shell_ready
export WAYLAND_DISPLAY="$wayland_display"

# The shell starts in the overview, where windows get no focus: close it.
overview_closed() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' &&
    [ "$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
      --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive)" = "(<false>,)" ]
}
wait_for "the overview to close" 20 overview_closed
say "shell ready after $(elapsed) s"

# 6. The applications: each one is ready when its pid owns a listed window and is among the
# accessibility registry's applications. The accessibility bus starts on first use (activation).
a11y_address=""
registry_pids() {
  if [ -z "$a11y_address" ]; then
    a11y_address="$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
      --method org.a11y.Bus.GetAddress | sed -e "s/^('//" -e "s/',)\$//")"
  fi
  local names name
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
  gdbus call --session --dest org.drivane.Windows --object-path /org/drivane/Windows \
    --method org.drivane.Windows.GetWindows | grep -o "'pid': <[0-9-]*>" | grep -o '[0-9-]\+'
}
app_ready() {
  local pid=$1
  alive "$pid" || return 2
  # Read whole before matching: an early grep exit would fail the pipe under pipefail.
  local listed
  listed="$(window_pids)"
  grep -qx "$pid" <<<"$listed" || return 1
  listed="$(registry_pids)"
  grep -qx "$pid" <<<"$listed"
}

apps=()
if [ "${DRIVANE_DESKTOP_APPS:-}" != "none" ]; then
  for app in gtk3-widget-factory gtk4-widget-factory mousepad; do
    GDK_BACKEND=wayland "$app" >"$logs/$app.log" 2>&1 &
    pids+=($!)
    apps+=("$app=$!")
  done
  for entry in "${apps[@]}"; do
    wait_for "${entry%%=*}" 60 app_ready "${entry#*=}"
  done
fi

export DRIVANE_TEST_DESKTOP=wayland
export DRIVANE_DESKTOP_APPS="${apps[*]:-}"
say "ready on $WAYLAND_DISPLAY after $(elapsed) s: ${DRIVANE_DESKTOP_APPS:-no applications}"

# In the background, waited for: bash runs a trap only once the foreground command has ended, so
# a TERM or INT to this script would otherwise leave the session up until the command finished.
# The command keeps this script's standard input (a background command would get /dev/null).
set +e
"$@" <&0 &
pids+=($!)
wait $!
status=$?
set -e
exit $status
