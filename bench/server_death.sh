#!/usr/bin/env bash
# How `velunra /s` ends when its X server dies during start-up: each run starts
# a private Xvfb, starts the saver on it, kills the server a little later
# (20 to 100 ms after the saver's start, spread evenly over the runs, in random
# order) and records how the saver ended. Prints one line per run and a summary:
# clean ends (status 1 with the lost-connection message) against deaths by a
# signal such as SIGSEGV.
#   bench/server_death.sh [RUNS] [VELUNRA]     defaults: 30, build/velunra
# SERVER_SIGNAL=TERM kills the server with SIGTERM instead of SIGKILL.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-30}"
exe="${2:-$root/build/velunra}"
signal="${SERVER_SIGNAL:-KILL}"
[ -x "$exe" ] || { echo "no executable at $exe (build first: ./test.sh or cmake --build build)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/velunra-death-XXXXXX")"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill -KILL "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The saver's drive C:\ and runtime folder belong to this run, not the user's
# session.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" VELUNRA_DRIVE_C="$work/C" LIBGL_ALWAYS_SOFTWARE=1

start_server() {
  : >"$work/display"
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp +extension GLX -noreset 9>"$work/display" \
    >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 500); do
    [ -s "$work/display" ] && { display=":$(tr -d '\n' <"$work/display")"; return 0; }
    sleep 0.01
  done
  echo "Xvfb did not start" >&2
  return 1
}

stop_server() {
  kill "-$signal" "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=""
  # A server killed outright leaves its lock and socket behind.
  rm -f "/tmp/.X${display#:}-lock" "/tmp/.X11-unix/X${display#:}"
}

# Delays in ms, evenly from 20 to 100, shuffled.
delays=()
for ((i = 0; i < runs; i++)); do
  if ((runs > 1)); then delays+=($((20 + i * 80 / (runs - 1)))); else delays+=(60); fi
done
mapfile -t delays < <(printf '%s\n' "${delays[@]}" | shuf)

# The shell itself would report each saver that a signal killed; the lines
# below say it once per run.
exec 8>&2 2>/dev/null
clean=0 crashed=0 other=0 hung=0
declare -A signals=()
for ((i = 0; i < runs; i++)); do
  d="${delays[$i]}"
  start_server 2>&8 || exit 2
  (cd "$work" && ulimit -c 0; exec env DISPLAY="$display" "$exe" /s) \
    >"$work/out" 2>"$work/err" &
  saver=$!
  sleep "$(printf '0.%03d' "$d")"
  stop_server
  # A saver that outlives its server by 10 s is stuck.
  for _ in $(seq 1000); do kill -0 "$saver" 2>/dev/null || break; sleep 0.01; done
  if kill -0 "$saver" 2>/dev/null; then
    kill -KILL "$saver"
    wait "$saver" 2>/dev/null
    outcome="hung"
    hung=$((hung + 1))
  else
    wait "$saver"
    rc=$?
    if ((rc > 128)); then
      name="SIG$(kill -l $((rc - 128)))"
      outcome="$name"
      signals[$name]=$((${signals[$name]:-0} + 1))
      crashed=$((crashed + 1))
    elif ((rc == 1)) && grep -q "connection to the X server was lost" "$work/err"; then
      outcome="clean (status 1, connection lost)"
      clean=$((clean + 1))
    else
      outcome="status $rc: $(tail -n 1 "$work/err")"
      other=$((other + 1))
    fi
  fi
  printf 'run %2d  server killed after %3d ms  %s\n' $((i + 1)) "$d" "$outcome"
done

echo
echo "runs: $runs (server killed with SIG$signal 20-100 ms after the start)"
echo "clean ends: $clean"
echo "killed by a signal: $crashed$(for s in "${!signals[@]}"; do printf ' %s=%d' "$s" "${signals[$s]}"; done)"
echo "other ends: $other"
echo "hung: $hung"
