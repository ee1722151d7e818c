#!/usr/bin/env bash
# Long module calls end on the user's request:
#   long_call_interrupt.sh WORKDIR OCTAVE PATH... [-- WRAPPER...]
# Each row of the table starts a capped Octave running one call whose length
# the caller controls, waits until the module tells (through the test hook
# KELVANE_TEST_INTERRUPT_NOTICE, a FIFO) that its loop polls, sends the row's
# signal and requires Octave to end within 5 s as the row says:
#   SIGINT: the call fails with "<module>: interrupted.", its output variable
#           keeps its old value, and the session goes on;
#   SIGTERM: Octave ends with status 1.
set -uo pipefail
work=$1 octave=$2
shift 2
paths=()
while (($#)) && [[ $1 != -- ]]; do paths+=(-p "$1"); shift; done
[[ ${1:-} == -- ]] && shift
wrapper=("$@")

# signal | statement run as "x = 7; try, STATEMENT; catch e, disp (e.message); end"
calls=(
  "INT|[x, y, z] = palmerusk (1, 2, 3, [0; 1; 0], [0; 0; 1], [0; 0; 0], 1e15, [0.5 0.1])|palmerusk: interrupted."
  "INT|[x, y, z] = kesprivan (1, 2, 3, [0; 1; 0], [0; 0; 1], [0; 0; 0], 1e15, 0.1, {[2; 3]; [3; 1]; [1; 2]})|kesprivan: interrupted."
  "INT|x = dravoline (5000)|dravoline: interrupted."
  "INT|[F, V] = torus_mesh (48, 32, 3, 1); x = sendorval (struct ('vertices', V', 'triangles', F' - 1, 'smooth_iterations', 2e9))|sendorval: interrupted."
  "TERM|[x, y, z] = palmerusk (1, 2, 3, [0; 1; 0], [0; 0; 1], [0; 0; 0], 1e15, [0.5 0.1])|"
)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work"
for row in "${calls[@]}"; do
  IFS='|' read -r signal statement expected <<<"$row"
  notice=$work/notice
  rm -f "$notice" "$work/out" "$work/err"
  mkfifo "$notice"
  script="sigterm_dumps_octave_core (false); x = 7; try, $statement; catch e, disp (e.message); end; printf ('x = %g\n', x); disp ('after')"
  (cd "$work" && exec env KELVANE_TEST_INTERRUPT_NOTICE="$notice" "${wrapper[@]}" "$octave" --norc -q "${paths[@]}" \
     --eval "$script") >"$work/out" 2>"$work/err" &
  pid=$!
  # Opened for reading and writing, so that the open does not wait for the
  # module; the read waits for its line (a hard cap for an Octave that died).
  if ! read -r -t 120 line <>"$notice"; then
    fail "$statement: the module never polled"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    cat "$work/out" "$work/err"
    continue
  fi
  kill "-$signal" "$pid"
  if ! timeout 5 tail --pid="$pid" -f /dev/null; then
    fail "$statement: still running 5 s after SIG$signal"
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid"
  status=$?
  out=$(cat "$work/out")
  if [[ $signal == INT ]]; then
    [[ $status == 0 ]] || fail "$statement: Octave ended with status $status after SIGINT"
    grep -qF "$expected" <<<"$out" || fail "$statement: no \"$expected\""
    grep -qxF 'x = 7' <<<"$out" || fail "$statement: the output variable changed"
    grep -qxF 'after' <<<"$out" || fail "$statement: the session did not go on"
  else
    [[ $status == 1 ]] || fail "$statement: Octave ended with status $status after SIGTERM (1 expected)"
    grep -qxF 'after' <<<"$out" && fail "$statement: the session went on after SIGTERM"
  fi
  echo "SIG$signal: $statement -> status $status"
  echo "$out" | sed 's/^/  /'
done
rm -f "$work/notice"
total=${#calls[@]}
echo "$((total - failures)) passed, $failures failed"
((failures == 0))
