# A sound server of our own as a desktop has it, for the desktop sound test and the busy-desktop
# bench; sourced. PipeWire with its PulseAudio server at 44.1 kHz, the program's rate, with one null
# sink, so that nothing is resampled. sound_session WORK writes the configuration under WORK and
# points this shell's clients at it; start_servers starts the servers; underruns reads the
# server's own count of cycles in which a stream had nothing to give. fail is the caller's.
servers=()
sound_session() {
  session=$1
  mkdir -p "$session/config/pipewire/pipewire.conf.d" "$session/config/pulse"
  mkdir -m 700 "$session/runtime"
  export XDG_RUNTIME_DIR="$session/runtime" XDG_CONFIG_HOME="$session/config"
  unset PULSE_SERVER PIPEWIRE_REMOTE
  # The graph runs at 44.1 kHz, the program's rate, and its one sink is a null sink.
  cat >"$session/config/pipewire/pipewire.conf.d/test.conf" <<'CONF'
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = "quorvask-test-sink"
          media.class = Audio/Sink
          audio.rate = 44100
          audio.channels = 2
          audio.position = [ FL FR ]
          object.linger = true
      }
    }
]
CONF
  # A client finding no server must not start a PulseAudio daemon of its own.
  echo "autospawn = no" >"$session/config/pulse/client.conf"
  export PULSE_CLIENTCONFIG="$session/config/pulse/client.conf"
}

stop_servers() {
  [ ${#servers[@]} -gt 0 ] && kill "${servers[@]}" 2>/dev/null && wait "${servers[@]}" 2>/dev/null
  servers=()
}
# start_servers [wireplumber]: PipeWire and its PulseAudio server, and the session manager that
# links streams to the sink when asked; waits until the PulseAudio server answers.
start_servers() {
  pipewire >"$session/pipewire.log" 2>&1 &
  servers+=($!)
  # The others connect to PipeWire once, at their start.
  for _ in $(seq 100); do
    pw-cli info 0 >/dev/null 2>&1 && break
    sleep 0.1
  done
  if [ "${1:-}" = wireplumber ]; then
    wireplumber >"$session/wireplumber.log" 2>&1 &
    servers+=($!)
  fi
  # At debug level it logs each cycle in which a stream had nothing to give: its client was late.
  PIPEWIRE_DEBUG=4 pipewire-pulse >"$session/pipewire-pulse.log" 2>&1 &
  servers+=($!)
  for _ in $(seq 100); do
    pactl list short sinks 2>/dev/null | grep -q quorvask-test-sink && break
    sleep 0.1
  done
  pactl list short sinks 2>/dev/null | grep -q quorvask-test-sink || { fail "the sound server did not start"; return 1; }
  if [ "${1:-}" = wireplumber ]; then
    pactl set-default-sink quorvask-test-sink
    pactl set-sink-volume quorvask-test-sink 100%
  fi
}

# underruns STREAM FROM: the server's count for the stream in its log from byte FROM on.
underruns() {
  tail -c +"$(($2 + 1))" "$session/pipewire-pulse.log" >"$session/$1.server.log"
  python3 "$(dirname "${BASH_SOURCE[0]}")/server_underruns.py" "$session/$1.server.log" "$1"
}
