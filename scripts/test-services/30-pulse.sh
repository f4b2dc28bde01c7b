# Private PulseAudio daemon for the capture tests. It loads only our own script (-n): no default
# modules, so no suspend-on-idle, no D-Bus or X11 modules, no automatic echo-cancel filter and no
# role corking. Devices:
#   ci_speakers, ci_speakers2   null sinks standing in for loudspeakers/headsets (default: ci_speakers)
#   ci_mic_feed, ci_mic2_feed   null sinks the tests play "the user's voice" into
#   ci_mic, ci_mic2             virtual microphones remapped from those feeds' monitors (default: ci_mic)
# Clients reach it through PULSE_SERVER (and the default socket under XDG_RUNTIME_DIR) without a
# cookie (anonymous access).

PULSE_PID=""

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
  PULSE_STATE_PATH="$dir/state" PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse" \
    pulseaudio -n -F "$dir/test.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --log-target=stderr 2>"$dir/pulse.log" &
  PULSE_PID=$!
  export PULSE_SERVER="unix:$socket"
  export WTS_PULSE_CONFIG="$dir/test.pa"
  if ! wts_wait_for "$PULSE_PID" 10 pactl info; then
    cat "$dir/pulse.log" >&2
    return 1
  fi
}

wts_stop_pulse() {
  wts_stop_pid "$PULSE_PID"
}
