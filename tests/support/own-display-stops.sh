#!/usr/bin/env bash
# own-display-stops.sh WRAPPER: cmake/with-own-display starts its program with no signal
# ignored, and ends the program and its X server when it is stopped, both by SIGTERM to itself and when whatever started it dies, even while the program
# goes on regardless of SIGTERM (as a test program does whose toolkit takes the signal for a quit
# request it never acts on). A wrapper that left either running would leave a hung test behind a
# time limit.
set -u
wrapper=${1:?usage: $0 WRAPPER}
tmp=$(mktemp -d)
started=()
cleanup() {
    # Only what this script started, should a check have failed with it still running.
    local pid
    for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "own-display-stops: $*" >&2
    exit 1
}

# Waits until every process given has ended, at most 60 s in all; 1 when one is still running.
all_gone_within() {
    local pid
    for pid in "$@"; do timeout 60 tail --pid="$pid" -f /dev/null; done
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && return 1; done
    return 0
}
# The program under the wrapper says it runs by writing its pid to a pipe; waits for that line,
# at most 60 s (a loaded machine starts Xvfb slowly). Opened for reading and writing, the pipe's
# opening does not wait for the program.
started_within() {
    local pid
    exec 3<>"$1"
    read -r -t 60 -u 3 pid
    exec 3<&-
    [[ -n $pid ]]
}

# 0. The program starts with no signal ignored: one run in the background by a script would
# otherwise ignore SIGINT and SIGQUIT, and so would every game it starts (whose tests stop it by
# SIGINT).
ignored=$("$wrapper" sh -c 'sed -n "s/^SigIgn:[[:space:]]*//p" /proc/$$/status')
[[ $ignored =~ ^0+$ ]] || fail "the program starts with signals ignored (mask $ignored)"

# The program: ignores SIGTERM, writes its pid to the pipe it is given once it runs and waits
# for ever.
program=(sh -c 'trap "" TERM; echo $$ >"$0"; exec tail -f /dev/null')
mkfifo "$tmp/one" "$tmp/two"

# 1. SIGTERM to the wrapper: it ends with 143 and takes its program and server with it.
"$wrapper" "${program[@]}" "$tmp/one" &
w=$!
started+=("$w")
started_within "$tmp/one" || fail "the program never started under the wrapper"
children=($(pgrep -P "$w"))
((${#children[@]} >= 2)) || fail "expected the server and the program under the wrapper, found: ${children[*]}"
started+=("${children[@]}")
kill -TERM "$w"
all_gone_within "$w" || fail "the wrapper did not end after SIGTERM"
wait "$w"
status=$?
[[ $status -eq 143 ]] || fail "the wrapper ended with $status after SIGTERM, not 143"
all_gone_within "${children[@]}" || fail "left running after SIGTERM to the wrapper: ${children[*]}"

# 2. What started the wrapper dies by SIGKILL: the wrapper ends all the same.
bash -c '"$@" & wait' starter "$wrapper" "${program[@]}" "$tmp/two" &
starter=$!
started+=("$starter")
started_within "$tmp/two" || fail "the program never started under the second wrapper"
w=$(pgrep -P "$starter")
[[ -n $w ]] || fail "no wrapper under its starter"
children=($(pgrep -P "$w"))
started+=("$w" "${children[@]}")
kill -KILL "$starter"
wait "$starter" 2>/dev/null
all_gone_within "$w" "${children[@]}" ||
    fail "left running after the wrapper's starter died: wrapper $w, ${children[*]}"
echo "own-display-stops: both stops end the wrapper, its program and its server"
