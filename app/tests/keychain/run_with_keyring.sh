#!/bin/sh
# Runs a command against a keychain of its own, never the person's: on a private session bus that starts no
# services, with a fresh GNOME Keyring on it ("keyring"), with no Secret Service at all ("none"), or with no
# session bus ("nobus"). Home and the XDG folders point into a temporary folder, so the keyring's files land
# there and go with it.
#   run_with_keyring.sh keyring|none|nobus command [argument...]
set -eu

mode=$1
shift
case "$mode" in
  keyring | none | nobus) ;;
  *) echo "run_with_keyring.sh: unknown mode '$mode'" >&2; exit 2 ;;
esac

home=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime" PELMORA_KEYCHAIN_TEST_BUS="$mode"
# Nothing may reach the desktop's bus or ask a person anything on a display.
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

if [ "$mode" = nobus ]; then
  "$@"
  exit
fi

# The session bus of a desktop, less its service folders: nothing is started on demand, so "none" really
# has no Secret Service and "keyring" has only the one started below.
cat >"$home/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

status=0
dbus-run-session --config-file="$home/session.conf" -- sh -c '
  mode=$1
  shift
  if [ "$mode" = keyring ]; then
    # The daemon creates and unlocks the login keyring (the default collection) only for a password that
    # is not empty. It may return before it owns its name on the bus: wait for that (the limit is for a
    # daemon that never comes).
    printf "pelmora-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    gdbus wait --session --timeout 120 org.freedesktop.secrets
  fi
  status=0
  "$@" || status=$?
  if [ "$mode" = keyring ]; then
    # Ends the daemon before its folder goes; it would also end with the bus.
    pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null |
      sed -n "s/.*uint32 \([0-9][0-9]*\).*/\1/p" || true)
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  fi
  exit $status
' sh "$mode" "$@" || status=$?
exit $status
