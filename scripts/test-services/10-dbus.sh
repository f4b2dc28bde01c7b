# Private D-Bus session bus. Only our own service folder is searched for activatable services, so
# nothing of the system's (keyring, calendar) starts behind the tests' back; tests may drop fake
# .service files into $WTS_DBUS_SERVICES.

DBUS_PID=""

wts_start_dbus() {
  export WTS_DBUS_SERVICES="$WTS_DIR/dbus-services"
  mkdir -p "$WTS_DBUS_SERVICES"
  local conf="$WTS_DIR/dbus-session.conf"
  cat >"$conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$WTS_DIR/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$WTS_DBUS_SERVICES</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$conf" --nofork --nopidfile 2>"$WTS_DIR/dbus.log" &
  DBUS_PID=$!
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$WTS_DIR/bus"
  if ! wts_wait_for "$DBUS_PID" 5 dbus-send --session --dest=org.freedesktop.DBus --type=method_call \
      --print-reply /org/freedesktop/DBus org.freedesktop.DBus.GetId; then
    cat "$WTS_DIR/dbus.log" >&2
    return 1
  fi
}

wts_stop_dbus() {
  wts_stop_pid "$DBUS_PID"
}
