# GNOME Keyring's Secret Service on the private session bus, keeping its keyrings in the temporary
# HOME. The daemon creates the "login" keyring with a throwaway password read from stdin and
# unlocks it, so nothing ever prompts. (A passwordless keyring would be kept in the textual format,
# which cannot hold every value: a trailing line feed is lost when the file is read back. An empty
# stdin creates no keyring at all.) Needs the bus of 10-dbus.sh.

KEYRING_PID=""

# Ready once an item can be stored, read and removed.
wts_keyring_ready() {
  printf 'ready' | secret-tool store --label=wts service wts.keyring account ready &&
    [[ "$(secret-tool lookup service wts.keyring account ready)" == "ready" ]] &&
    secret-tool clear service wts.keyring account ready
}

wts_start_keyring() {
  if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
    echo "keyring: no session bus" >&2
    return 1
  fi
  printf 'wts-keyring' |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$WTS_DIR/keyring.log" 2>&1 &
  KEYRING_PID=$!
  if ! wts_wait_for "$KEYRING_PID" 10 wts_keyring_ready; then
    cat "$WTS_DIR/keyring.log" >&2
    return 1
  fi
}

wts_stop_keyring() {
  wts_stop_pid "$KEYRING_PID"
}
