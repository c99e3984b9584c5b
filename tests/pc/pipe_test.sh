#!/usr/bin/env bash
# The box program without a terminal: keys from a pipe, one per byte; at end
# of input a waiting bioskey(0) reads ESC; the final screen comes out on
# stdout as plain UTF-8 text, rows 1 to the cursor's row, with no terminal
# control sequences.
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

check() {  # name, stdin file, expected key line
    local name=$1 input=$2 key=$3
    LANG=C.UTF-8 "$program" <"$input" >"$work/$name.out" 2>"$work/$name.err"
    local status=$?
    [[ $status == 0 ]] || fail "$name: exit status $status"
    grep -q '╔═*═ T E S T   B O X ═*╗' "$work/$name.out" || fail "$name: box missing from stdout"
    grep -q '▒▒▒' "$work/$name.out" || fail "$name: filled screen missing"
    grep -q "$key" "$work/$name.out" || fail "$name: no '$key'"
    grep -q $'\e' "$work/$name.out" && fail "$name: control sequences in plain output"
    local lines
    lines=$(wc -l <"$work/$name.out")
    [[ $lines == 15 ]] || fail "$name: $lines rows printed, wanted 15 (down to the cursor's row)"
}

printf 'x' >"$work/x"
check typed "$work/x" 'key 2D78'
check empty /dev/null 'key 011B'
if ((failures)); then echo "$failures failure(s)"; exit 1; fi
echo "pipe test passed"
