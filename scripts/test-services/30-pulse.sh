# Private PulseAudio daemon for the capture tests. It loads only our own script (-n): no default
# modules, so no suspend-on-idle, no D-Bus or X11 modules, no automatic echo-cancel filter and no
# role corking. Devices:
#   ci_speakers, ci_speakers2   null sinks standing in for loudspeakers/headsets (default: ci_speakers)
#   ci_mic_feed, ci_mic2_feed   null sinks the tests play "the user's voice" into
#   ci_mic, ci_mic2             virtual microphones remapped from those feeds' monitors (default: ci_mic)
# Clients reach it through PULSE_SERVER (and the default socket under XDG_RUNTIME_DIR) without a
# cookie (anonymous access).
#
# A test stops, starts or restarts the daemon with "$WTS_PULSE_CONTROL stop|start|restart": the
# new daemon listens on the same socket with the same devices and defaults. The running daemon's
# PID is kept in $WTS_DIR/pulse/pid.

PULSE_PID=""
WTS_PULSE_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# wts_pulse_launch: starts the daemon in the background on the configuration written by
# wts_start_pulse, records its PID and waits until it answers.
wts_pulse_launch() {
  local dir="$WTS_DIR/pulse"
  PULSE_STATE_PATH="$dir/state" PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse" \
    pulseaudio -n -F "$dir/test.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --log-target=stderr </dev/null >/dev/null 2>>"$dir/pulse.log" &
  PULSE_PID=$!
  echo "$PULSE_PID" >"$dir/pid"
  local deadline=$((SECONDS + 10))
  while ((SECONDS <= deadline)); do
    if pactl info >/dev/null 2>&1; then return 0; fi
    kill -0 "$PULSE_PID" 2>/dev/null || break
    sleep 0.02
  done
  cat "$dir/pulse.log" >&2
  return 1
}

# wts_pulse_halt: stops the daemon whose PID is recorded (a child of this shell or not) and waits
# until it is gone.
wts_pulse_halt() {
  local pidfile="$WTS_DIR/pulse/pid" pid i
  [[ -f "$pidfile" ]] || return 0
  pid=$(<"$pidfile")
  rm -f "$pidfile"
  [[ -n "$pid" ]] || return 0
  kill -s TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 250; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    # A child of this shell stays a zombie until reaped.
    [[ "$(ps -o stat= -p "$pid" 2>/dev/null)" == Z* ]] && break
    sleep 0.02
  done
  if kill -0 "$pid" 2>/dev/null && [[ "$(ps -o stat= -p "$pid" 2>/dev/null)" != Z* ]]; then
    kill -s KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

wts_start_pulse() {
  local dir="$WTS_DIR/pulse"
  mkdir -p "$dir/state" "$XDG_RUNTIME_DIR/pulse"
  chmod 700 "$XDG_RUNTIME_DIR/pulse"
  local socket="$XDG_RUNTIME_DIR/pulse/native"
  cat >"$dir/test.pa" <<PA
.fail
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=ci_speakers rate=48000 channels=2 sink_properties=device.description=Altoparlanti
load-module module-null-sink sink_name=ci_speakers2 rate=44100 channels=2 sink_properties=device.description=Cuffie
load-module module-null-sink sink_name=ci_mic_feed rate=48000 channels=1
load-module module-null-sink sink_name=ci_mic2_feed rate=44100 channels=1
load-module module-remap-source master=ci_mic_feed.monitor source_name=ci_mic source_properties=device.description=Microfono
load-module module-remap-source master=ci_mic2_feed.monitor source_name=ci_mic2 source_properties=device.description=Microfono2
set-default-sink ci_speakers
set-default-source ci_mic
PA
  export PULSE_SERVER="unix:$socket"
  export WTS_PULSE_CONFIG="$dir/test.pa"
  export WTS_PULSE_CONTROL="$WTS_PULSE_SCRIPTS/pulse-control"
  wts_pulse_launch
}

wts_stop_pulse() {
  wts_pulse_halt
  # The first daemon is this shell's child even when a test replaced it.
  if [[ -n "$PULSE_PID" ]]; then wait "$PULSE_PID" 2>/dev/null || true; fi
}
