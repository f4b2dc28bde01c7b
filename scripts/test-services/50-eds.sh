# Evolution Data Server on the private session bus of 10-dbus.sh, keeping its sources and
# calendars in the temporary HOME: the source registry and the calendar factory run as direct
# children and are stopped by their PIDs; the address-book factory (behind the built-in birthdays
# calendar) and the user prompter start on demand from the service files copied into
# $WTS_DBUS_SERVICES. The built-in calendars ("Personal", birthdays) are present; tests add their
# own calendars through the registry.

EDS_REGISTRY_PID=""
EDS_CALENDAR_PID=""

# wts_eds_owned <name>: true once a connection holds the bus name.
wts_eds_owned() {
  dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# wts_eds_bus_name <service-file>: the Name= of a D-Bus service file.
wts_eds_bus_name() {
  sed -n 's/^Name=//p' "$1"
}

wts_start_eds() {
  if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" || -z "${WTS_DBUS_SERVICES:-}" ]]; then
    echo "eds: no session bus" >&2
    return 1
  fi
  local libexec=/usr/libexec
  local registry="$libexec/evolution-source-registry" calendar="$libexec/evolution-calendar-factory"
  if [[ ! -x "$registry" || ! -x "$calendar" ]]; then
    echo "eds: $registry or $calendar is missing (scripts/install-deps installs evolution-data-server)" >&2
    return 1
  fi
  # Activation files without the systemd unit, which this bus cannot use.
  local file
  for file in /usr/share/dbus-1/services/org.gnome.evolution.dataserver.*.service; do
    [[ -e "$file" ]] || continue
    grep -v '^SystemdService=' "$file" >"$WTS_DBUS_SERVICES/$(basename "$file")"
  done
  local sources_name calendar_name
  sources_name=$(wts_eds_bus_name "$WTS_DBUS_SERVICES"/org.gnome.evolution.dataserver.Sources*.service)
  calendar_name=$(wts_eds_bus_name "$WTS_DBUS_SERVICES"/org.gnome.evolution.dataserver.Calendar*.service)
  if [[ -z "$sources_name" || -z "$calendar_name" ]]; then
    echo "eds: no D-Bus service files of evolution-data-server in /usr/share/dbus-1/services" >&2
    return 1
  fi
  mkdir -p "$XDG_CONFIG_HOME/evolution/sources"

  "$registry" >"$WTS_DIR/eds-registry.log" 2>&1 &
  EDS_REGISTRY_PID=$!
  if ! wts_wait_for "$EDS_REGISTRY_PID" 15 wts_eds_owned "$sources_name"; then
    cat "$WTS_DIR/eds-registry.log" >&2
    return 1
  fi
  "$calendar" >"$WTS_DIR/eds-calendar.log" 2>&1 &
  EDS_CALENDAR_PID=$!
  if ! wts_wait_for "$EDS_CALENDAR_PID" 15 wts_eds_owned "$calendar_name"; then
    cat "$WTS_DIR/eds-calendar.log" >&2
    return 1
  fi
}

wts_stop_eds() {
  wts_stop_pid "$EDS_CALENDAR_PID"
  wts_stop_pid "$EDS_REGISTRY_PID"
}
