#!/usr/bin/env bash
# The demo run, once varnok and hc11sim are built: a simulated 8 MHz board on
# a pseudo-terminal, COM1 mapped to it, and varnok loading the 8 MHz boot
# program and the chat example into it, in this terminal. hc11sim resets the
# board into normal mode by itself once the boot program waits for it, so the
# example's banner arrives in chat mode. hc11sim is stopped on every way out;
# the exit status is varnok's (128 + n when a signal ended the run).
#
# VARNOK_BUILD names another build directory (default: build); HC11SIM_OPTIONS
# adds options for hc11sim, for instance "--trace /tmp/board.jsonl".
set -uo pipefail
cd "$(dirname "$0")/.."

build=${VARNOK_BUILD:-build}
varnok=$build/varnok
sim=$build/hc11sim
for program in "$varnok" "$sim"; do
  if [[ ! -x $program ]]; then
    echo "run-demo: $program is not built; run scripts/demo.sh" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/varnok-demo.XXXXXX")
sim_pid=
varnok_pid=

# Asks hc11sim to quit, then insists.
stop_sim() {
  [[ -n $sim_pid ]] || return 0
  echo quit >&3 2>/dev/null || true
  for _ in $(seq 20); do
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$sim_pid" 2>/dev/null && sleep 0.2
  kill -KILL "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}

cleanup() {
  stop_sim
  exec 3>&- 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A signal to this script goes on to varnok, which restores the terminal and
# the line before it ends; then hc11sim is stopped by the EXIT trap.
on_signal() {
  local n=$1
  trap - HUP INT TERM
  if [[ -n $varnok_pid ]]; then
    kill -"$n" "$varnok_pid" 2>/dev/null
    wait "$varnok_pid" 2>/dev/null
  fi
  exit $((128 + n))
}
trap 'on_signal 1' HUP
trap 'on_signal 2' INT
trap 'on_signal 15' TERM

# hc11sim reads its commands from a pipe this script holds open (never from
# the terminal, whose keys are varnok's) and writes its LED panel and
# messages to a log rather than over varnok's screen.
mkfifo "$work/commands"
exec 3<>"$work/commands"
# shellcheck disable=SC2086  # the options are words
"$sim" --xtal 8.0 --auto-normal 1500 ${HC11SIM_OPTIONS:-} <"$work/commands" >"$work/stdout" 2>"$work/log" &
sim_pid=$!

# Its first line is the path of the board's pseudo-terminal.
pty=
for _ in $(seq 100); do
  if IFS= read -r line <"$work/stdout" && [[ -n $line ]]; then
    pty=$line
    break
  fi
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $pty || ! -e $pty ]]; then
  echo "run-demo: hc11sim did not start its pseudo-terminal" >&2
  cat "$work/log" >&2
  exit 2
fi

# Started in the background so that a signal to this script is taken at
# once; its standard input is still this terminal.
VARNOK_COM1=$pty "$varnok" /dfirmware/VK_8MHZ.S19 /afirmware/HELLO.S19 /x8.0 /c1 /b9600 <&0 &
varnok_pid=$!
wait "$varnok_pid"
status=$?
varnok_pid=
exit "$status"
