#!/usr/bin/env bash
# Runs the box program in an 80x25 tmux pane and checks, through tmux's own
# terminal emulator, that the box shows in its characters and colours, that
# the terminal settings come back exactly, the exit status, and that the
# final screen is left in the pane: once ended by a key, once by SIGTERM.
set -uo pipefail
program=$1
command -v tmux >/dev/null || { echo "tmux not installed"; exit 77; }

work=$(mktemp -d)
socket="varnok-pc-test-$$"
tmx() { tmux -L "$socket" "$@"; }
cleanup() { tmx kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Polls until `test` succeeds or ~5 s pass.
wait_for() {
    for _ in $(seq 100); do eval "$1" && return 0; sleep 0.05; done
    return 1
}

run_case() {  # name, how to end the program (key|term), expected status
    local name=$1 how=$2 expected=$3 dir="$work/$1"
    mkdir -p "$dir"
    cat >"$dir/run.sh" <<SCRIPT
stty -g >"$dir/before"
VARNOK_TEST_PIDFILE="$dir/pid" "$program"
echo \$? >"$dir/status"
stty -g >"$dir/after"
exec sleep 60
SCRIPT
    tmx new-session -d -s "$name" -x 80 -y 25 \
        "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color bash $dir/run.sh"
    if ! wait_for "tmx capture-pane -p -t $name | grep -q 'T E S T   B O X'"; then
        fail "$name: the box never showed"; tmx capture-pane -p -t "$name"; return
    fi
    sleep 0.1
    local live colours
    live=$(tmx capture-pane -p -t "$name")
    colours=$(tmx capture-pane -p -e -t "$name")
    grep -q '╔═*═ T E S T   B O X ═*╗' <<<"$live" || fail "$name: frame or title missing"
    grep -q '░▒▓ ►◄' <<<"$live" || fail "$name: CP437 characters not shown as Unicode"
    grep -q '▒▒▒' <<<"$live" || fail "$name: filled screen missing"
    # Bright white (97 or 38;5;15) and yellow (93 or 38;5;11) on blue (44).
    grep -qE $'\e\\[[0-9;]*(97|38;5;15)[0-9;]*m' <<<"$colours" || fail "$name: no bright white"
    grep -qE $'\e\\[[0-9;]*(93|38;5;11)[0-9;]*m' <<<"$colours" || fail "$name: no yellow"
    grep -qE $'\e\\[[0-9;]*44[0-9;]*m' <<<"$colours" || fail "$name: no blue background"
    [[ $(tmx display -p -t "$name" '#{cursor_flag}') == 0 ]] || fail "$name: cursor not hidden"
    # Raw for the whole run: Ctrl+C, Ctrl+S and Ctrl+Q are keys.
    local modes
    modes=$(stty -a -F "$(tmx display -p -t "$name" '#{pane_tty}')")
    grep -q -- '-isig' <<<"$modes" || fail "$name: signal keys still on"
    grep -q -- '-ixon' <<<"$modes" || fail "$name: flow control still on"

    if [[ $how == key ]]; then
        tmx send-keys -t "$name" C-c
    else
        kill -TERM "$(cat "$dir/pid")"
    fi
    wait_for "[[ -s $dir/after ]]" || { fail "$name: program did not end"; return; }
    [[ $(cat "$dir/status") == "$expected" ]] || fail "$name: exit status $(cat "$dir/status"), wanted $expected"
    cmp -s "$dir/before" "$dir/after" || fail "$name: terminal settings changed"
    local after
    after=$(tmx capture-pane -p -t "$name")
    grep -q '╔═*═ T E S T   B O X ═*╗' <<<"$after" || fail "$name: box not left on the screen"
    grep -q 'Characters: ░▒▓' <<<"$after" || fail "$name: box text not left on the screen"
    [[ $(tmx display -p -t "$name" '#{alternate_on}') == 0 ]] || fail "$name: still on the alternate screen"
    [[ $(tmx display -p -t "$name" '#{cursor_flag}') == 1 ]] || fail "$name: cursor left hidden"
    if [[ $how == key ]]; then
        grep -q 'key 2E03' <<<"$after" || fail "$name: Ctrl+C not read as the key 2E03"
    fi
    tmx kill-session -t "$name"
}

run_case by_key key 0
run_case by_sigterm term 143
if ((failures)); then echo "$failures failure(s)"; exit 1; fi
echo "terminal test passed"
