# Shell functions for scripts that run the service simulator in the background (source this file).

# start_simulator PROGRAM OUTPUT_FILE [OPTION...]: starts it on a free port of 127.0.0.1 with the
# options, waits until it listens, and sets sim_pid and sim_root ("http://127.0.0.1:PORT").
start_simulator() {
  local program=$1 output=$2
  shift 2
  "$program" --port 0 "$@" >"$output" 2>&1 &
  sim_pid=$!
  sim_root=
  for _ in $(seq 200); do
    sim_root=$(sed -n 's/^listening on //p' "$output" 2>/dev/null)
    [ -n "$sim_root" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  cat "$output" >&2
  echo "the service simulator did not start" >&2
  return 1
}

# stop_simulator: ends the simulator that start_simulator started, if any.
stop_simulator() {
  if [ -n "${sim_pid:-}" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
