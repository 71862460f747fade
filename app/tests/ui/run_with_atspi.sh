#!/bin/sh
# Runs a command with an accessibility bus (AT-SPI) of its own on the session bus it was given, as a
# desktop with a screen reader has, and ends the bus after it.
#   run_with_atspi.sh command [argument...]
set -eu
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
trap 'kill "$launcher" 2>/dev/null || true' EXIT
# The limit is for a launcher that never comes.
gdbus wait --session --timeout 60 org.a11y.Bus
status=0
"$@" || status=$?
exit $status
