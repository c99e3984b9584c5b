#!/usr/bin/env bash
# Runs the box program in an 80x25 tmux pane and checks, through tmux's own
# terminal emulator, that the box shows in its characters and colours, that
# the terminal is raw while it runs and its settings come back exactly, the
# exit status, and that the final screen is left in the pane. Ended by keys
# (Ctrl+C and ESC are keys), by SIGTERM, by a crash; and a terminal that is
# too small is refused before anything is drawn.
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

# Polls until the command succeeds or ~5 s pass.
wait_for() {
    for _ in $(seq 100); do eval "$1" && return 0; sleep 0.05; done
    return 1
}

box_top='╔═*═ T E S T   B O X ═*╗'

start() {  # name, columns, rows, program arguments...
    local name=$1 columns=$2 rows=$3 dir="$work/$1"
    shift 3
    mkdir -p "$dir"
    cat >"$dir/run.sh" <<SCRIPT
stty -g >"$dir/before"
VARNOK_TEST_PIDFILE="$dir/pid" "$program" $* 2>"$dir/stderr"
echo \$? >"$dir/status"
stty -g >"$dir/after"
exec sleep 60
SCRIPT
    tmx new-session -d -s "$name" -x "$columns" -y "$rows" \
        "env LANG=${LANG_FOR_TEST:-C.UTF-8} LC_ALL=${LANG_FOR_TEST:-C.UTF-8} TERM=${TERM_FOR_TEST:-xterm-256color} bash $dir/run.sh"
}

check_live_box() {  # name
    local name=$1 live colours modes
    live=$(tmx capture-pane -p -t "$name")
    colours=$(tmx capture-pane -p -e -t "$name")
    grep -q "$box_top" <<<"$live" || fail "$name: frame or title missing"
    grep -q '░▒▓ ►◄' <<<"$live" || fail "$name: CP437 characters not shown as Unicode"
    grep -q '▒▒▒' <<<"$live" || fail "$name: filled screen missing"
    # Bright white (97 or 38;5;15) and yellow (93 or 38;5;11) on blue (44).
    grep -qE $'\e\\[[0-9;]*(97|38;5;15)[0-9;]*m' <<<"$colours" || fail "$name: no bright white"
    grep -qE $'\e\\[[0-9;]*(93|38;5;11)[0-9;]*m' <<<"$colours" || fail "$name: no yellow"
    grep -qE $'\e\\[[0-9;]*44[0-9;]*m' <<<"$colours" || fail "$name: no blue background"
    [[ $(tmx display -p -t "$name" '#{alternate_on}') == 1 ]] || fail "$name: not on the alternate screen"
    [[ $(tmx display -p -t "$name" '#{cursor_flag}') == 0 ]] || fail "$name: cursor not hidden"
    # Raw for the whole run: Ctrl+C, Ctrl+S and Ctrl+Q are keys.
    modes=$(stty -a -F "$(tmx display -p -t "$name" '#{pane_tty}')")
    grep -q -- '-isig' <<<"$modes" || fail "$name: signal keys still on"
    grep -q -- '-ixon' <<<"$modes" || fail "$name: flow control still on"
}

check_restored() {  # name, expected status
    local name=$1 expected=$2 dir="$work/$1"
    wait_for "[[ -s $dir/after ]]" || { fail "$name: program did not end"; return 1; }
    [[ $(cat "$dir/status") == "$expected" ]] || fail "$name: exit status $(cat "$dir/status"), wanted $expected"
    cmp -s "$dir/before" "$dir/after" || fail "$name: terminal settings changed"
    [[ $(tmx display -p -t "$name" '#{alternate_on}') == 0 ]] || fail "$name: still on the alternate screen"
    [[ $(tmx display -p -t "$name" '#{cursor_flag}') == 1 ]] || fail "$name: cursor left hidden"
}

check_box_left() {  # name
    local name=$1 after
    after=$(tmx capture-pane -p -t "$name")
    grep -q "$box_top" <<<"$after" || fail "$name: box not left on the screen"
    grep -q 'Characters: ░▒▓' <<<"$after" || fail "$name: box text not left on the screen"
}

run_case() {  # name, how it ends (a tmux key name, or TERM), expected status, expected key line
    local name=$1 how=$2 expected=$3 key_line=$4
    start "$name" 80 25
    if ! wait_for "tmx capture-pane -p -t $name | grep -q 'T E S T   B O X'"; then
        fail "$name: the box never showed"; tmx capture-pane -p -t "$name"; return
    fi
    sleep 0.1
    check_live_box "$name"
    if [[ $how == TERM ]]; then kill -TERM "$(cat "$work/$name/pid")"; else tmx send-keys -t "$name" "$how"; fi
    check_restored "$name" "$expected" || return
    check_box_left "$name"
    if [[ -n $key_line ]]; then
        tmx capture-pane -p -t "$name" | grep -q "$key_line" || fail "$name: no '$key_line' under the box"
    fi
    tmx kill-session -t "$name"
}

run_case ctrl_c C-c 0 'key 2E03'
run_case escape Escape 0 'key 011B'
# Alt+A arrives as ESC and A in one write: the BIOS's Alt+A, not ESC.
run_case alt_a M-a 0 'key 1E00'
run_case alt_f1 M-F1 0 'key 6800'

# ESC alone is ESC well within a fifth of a second: a key typed that much
# later is a key of its own.
start late_key 80 25
if wait_for "tmx capture-pane -p -t late_key | grep -q 'T E S T   B O X'"; then
    tmx send-keys -t late_key Escape; sleep 0.2; tmx send-keys -t late_key a
    check_restored late_key 0 && { tmx capture-pane -p -t late_key | grep -q 'key 011B' || fail "late_key: ESC not taken alone"; }
else
    fail "late_key: the box never showed"
fi
run_case sigterm TERM 143 ''

# No UTF-8 locale and only 8 colours: line drawing through the terminal's
# alternate character set (double lines become single), bright as bold.
LANG_FOR_TEST=C TERM_FOR_TEST=xterm start fallback 80 25
if wait_for "tmx capture-pane -p -t fallback | grep -q 'T E S T   B O X'"; then
    sleep 0.1
    # tmux shows the line-drawing set as Unicode or as its letters (l q k).
    tmx capture-pane -p -t fallback | grep -qE '(┌─*─|lqq*) T E S T   B O X (─*┐|qq*k)' \
        || fail "fallback: no line-drawing frame"
    tmx capture-pane -p -e -t fallback | grep -qE $'\e\\[[0-9;]*44[0-9;]*m' || fail "fallback: no blue background"
    tmx capture-pane -p -t fallback | grep -q 'Characters: ' || fail "fallback: text missing"
    tmx capture-pane -p -e -t fallback | grep -qE $'\e\\[[0-9;]*1;[0-9;]*37[0-9;]*m|\e\\[1m' \
        || fail "fallback: bright white not shown as bold"
    tmx send-keys -t fallback x
    check_restored fallback 0
else
    fail "fallback: the box never showed"; tmx capture-pane -p -t fallback
fi

# A crash restores the terminal with async-signal-safe calls only.
start crash 80 25 crash
if wait_for "tmx capture-pane -p -t crash | grep -q 'T E S T   B O X'"; then
    tmx send-keys -t crash x
    check_restored crash 139
else
    fail "crash: the box never showed"
fi

# Too small, or unable to place the cursor (TERM=dumb, or a terminal
# terminfo does not know): a message of one line that fits 80 columns,
# status 2, nothing drawn, settings untouched.
refused() {  # name, what the message says
    local name=$1 says=$2
    check_restored "$name" 2 || return
    grep -q "$says" "$work/$name/stderr" || fail "$name: no message"
    [[ $(wc -l <"$work/$name/stderr") == 1 && $(wc -L <"$work/$name/stderr") -le 80 ]] \
        || fail "$name: the message is not one line within 80 columns"
    tmx capture-pane -p -t "$name" | grep -q '▒' && fail "$name: something was drawn"
}
start small 80 24
refused small '80 columns and 25 rows'
TERM_FOR_TEST=dumb start dumb 80 25
refused dumb 'TERM=dumb cannot'
TERM_FOR_TEST=nosuchterm start unknown 80 25
refused unknown 'TERM=nosuchterm cannot'

if ((failures)); then echo "$failures failure(s)"; exit 1; fi
echo "terminal test passed"
