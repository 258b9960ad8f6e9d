#!/usr/bin/env bash
# Checks the window-list extension against a running private GNOME session:
#
#   scripts/gnome-desktop.sh tests/wayland/session_probe.sh
#
# Every application the session started has a window listed with its pid; the list is front to
# back with one focused window; activating each window in turn brings it to the front with the
# focus; an unknown id is refused; disabling the extension gives up its bus name and enabling it
# takes the name back. Exits 0 when all holds, 1 at the first failure, 77 outside the session.
set -euo pipefail

if [ "${DRIVANE_TEST_DESKTOP:-}" != "wayland" ] || [ -z "${DRIVANE_DESKTOP_APPS:-}" ] ||
  [ "$DRIVANE_DESKTOP_APPS" = "none" ]; then
  echo "skipped: run inside scripts/gnome-desktop.sh with its applications" >&2
  exit 77
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

call() { # method args...
  local method=$1
  shift
  gdbus call --session --dest org.drivane.Windows --object-path /org/drivane/Windows \
    --method "org.drivane.Windows.$method" "$@"
}

# One window a line, front to back; fields read with `field`.
windows() {
  call GetWindows | sed -e 's/^(\[{//' -e 's/}\],)$//' -e 's/}, {/\n/g'
}
field() { # line key
  grep -o "'$2': <[^>]*>" <<<"$1" | sed -e "s/^'$2': <//" -e 's/>$//' -e 's/^uint[0-9]* //' \
    -e "s/^'\\(.*\\)'\$/\\1/"
}
window_of_pid() { # pid
  local line
  while read -r line; do
    [ "$(field "$line" pid)" = "$1" ] && { echo "$line"; return 0; }
  done < <(windows)
  return 1
}

# Polls "$@" every 50 ms for at most $1 seconds.
within() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.05
  done
}

# 1. The interface's version.
version="$(gdbus call --session --dest org.drivane.Windows --object-path /org/drivane/Windows \
  --method org.freedesktop.DBus.Properties.Get org.drivane.Windows Version)"
[ "$version" = "(<uint32 1>,)" ] || fail "Version is $version"

# 2. Each application's window: listed with its pid, a title, a frame inside its buffer.
declare -A window_id=()
for entry in $DRIVANE_DESKTOP_APPS; do
  app=${entry%%=*}
  pid=${entry#*=}
  if ! line="$(window_of_pid "$pid")"; then
    fail "$app (pid $pid) has no window in the list"
    continue
  fi
  window_id[$app]="$(field "$line" id)"
  [ -n "$(field "$line" title)" ] || fail "$app: empty title"
  [ "$(field "$line" type)" = normal ] || fail "$app: type $(field "$line" type)"
  [ "$(field "$line" minimized)" = false ] || fail "$app: minimized"
  IFS=', ' read -r fx fy fw fh <<<"$(field "$line" frame | tr -d '()')"
  IFS=', ' read -r bx by bw bh <<<"$(field "$line" buffer | tr -d '()')"
  if [ "$fw" -le 0 ] || [ "$fh" -le 0 ] || [ "$fx" -lt "$bx" ] || [ "$fy" -lt "$by" ] ||
    [ $((fx + fw)) -gt $((bx + bw)) ] || [ $((fy + fh)) -gt $((by + bh)) ]; then
    fail "$app: frame ($fx,$fy,$fw,$fh) not inside buffer ($bx,$by,$bw,$bh)"
  fi
done

# 3. Front to back, numbered from 0, exactly one window with the focus.
list_is_ordered() {
  local index=0 focused=0 line
  while read -r line; do
    [ "$(field "$line" stacking)" = "$index" ] || return 1
    [ "$(field "$line" focus)" = true ] && focused=$((focused + 1))
    index=$((index + 1))
  done < <(windows)
  [ $focused -eq 1 ]
}
list_is_ordered || fail "the list is not numbered front to back with one focused window"

# 4. Activating each window in turn, and then the first again (now at the back), gives it the
# front place and the focus. Read right after the call: the focus has moved when it returns.
in_front_with_focus() { # id
  local line
  line="$(windows | head -n 1)"
  [ "$(field "$line" id)" = "$1" ] && [ "$(field "$line" focus)" = true ]
}
order=(mousepad gtk3-widget-factory gtk4-widget-factory mousepad)
for app in "${order[@]}"; do
  id=${window_id[$app]:-}
  [ -n "$id" ] || continue
  call Activate "$id" >/dev/null || { fail "Activate $app failed"; continue; }
  in_front_with_focus "$id" || fail "$app is not in front with the focus after Activate"
  list_is_ordered || fail "after activating $app the list is not ordered"
done

# 5. An id that names no window is refused by name.
if answer="$(call Activate 1 2>&1)"; then
  fail "Activate of an unknown id succeeded"
elif [[ "$answer" != *org.drivane.Windows.Error.NoSuchWindow* ]]; then
  fail "Activate of an unknown id: $answer"
fi

# 6. The bus name is owned exactly while the extension is enabled.
uuid="drivane-windows@drivane.org"
name_owned() {
  [ "$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.drivane.Windows)" = "($1,)" ]
}
gnome-extensions disable "$uuid"
within 10 name_owned false || fail "the name is still owned with the extension disabled"
gnome-extensions enable "$uuid"
within 10 name_owned true || fail "the name is not owned again with the extension enabled"
within 10 list_is_ordered || fail "no ordered list after enabling the extension again"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "session probe: all checks passed" >&2
