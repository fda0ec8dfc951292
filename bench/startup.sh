#!/usr/bin/env bash
# The saver's start-up beside the floor: `velunra /s` and bench/bare_panorama
# (the same picture, sphere and GL state in a bare Xlib/GLX program), each
# started RUNS times on one private 1024 x 768 Xvfb, interleaved. For every
# run, first_frame times the first textured frame from the start and
# /usr/bin/time -v gives the peak RSS; the program runs on for a second after
# that frame, then ends with SIGTERM. Prints every run, the medians and the
# ratios of the saver to the floor.
#   bench/startup.sh [RUNS]        default 3; builds into ./build first
set -euo pipefail
VELUNRA_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$VELUNRA_ROOT/scripts/setup.sh"
velunra_install "${VELUNRA_PACKAGES[@]}"
build="$VELUNRA_ROOT/build"
velunra_build "$build" --target velunra --target bare_panorama --target first_frame
runs="${1:-3}"

work="$(mktemp -d "${TMPDIR:-/tmp}/velunra-startup-XXXXXX")"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The saver's runtime folder (its lock and drive C:\) belongs to this run.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" LIBGL_ALWAYS_SOFTWARE=1
unset VELUNRA_DRIVE_C

Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp +extension GLX -noreset -dpi 96 9>"$work/display" \
  >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 500); do [ -s "$work/display" ] && break; sleep 0.01; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"

declare -A frames=() peaks=()
measure() {  # NAME COMMAND...
  local name="$1"; shift
  local ms kb
  ms=$("$build/bench/first_frame" --after 1000 -- /usr/bin/time -v -o "$work/time" "$@" |
    awk '/^first_textured_frame_ms/ {print $2}')
  kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
  printf '%-8s first textured frame %7.1f ms   peak RSS %7.1f MB\n' "$name" "$ms" "$(div "$kb" 1024)"
  frames[$name]+="$ms "
  peaks[$name]+="$kb "
}

div() { awk -v a="$1" -v b="$2" 'BEGIN {print a / b}'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

for ((r = 1; r <= runs; r++)); do
  # Alternate which goes first, so that a drift of the machine's load falls on both.
  if ((r % 2)); then
    measure bare "$build/bench/bare_panorama"
    measure velunra "$build/velunra" /s
  else
    measure velunra "$build/velunra" /s
    measure bare "$build/bench/bare_panorama"
  fi
done

bare_ms=$(median <<<"${frames[bare]}") velunra_ms=$(median <<<"${frames[velunra]}")
bare_kb=$(median <<<"${peaks[bare]}") velunra_kb=$(median <<<"${peaks[velunra]}")
echo
echo "medians of $runs runs at 1024 x 768:"
printf '  first textured frame  bare %7.1f ms   velunra %7.1f ms   ratio %.2f (goal: at most 1.25)\n' \
  "$bare_ms" "$velunra_ms" "$(div "$velunra_ms" "$bare_ms")"
printf '  peak RSS              bare %7.1f MB   velunra %7.1f MB   ratio %.2f (goal: at most 1.10)\n' \
  "$(div "$bare_kb" 1024)" "$(div "$velunra_kb" 1024)" "$(div "$velunra_kb" "$bare_kb")"
