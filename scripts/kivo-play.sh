# Shared by the scripts that play the demo game under X (kivo-e2e, kivo-battle-e2e); sourced, not
# run. kivo_play_start copies DIR/bin/kivo, its libraries and the demo data set to OUTDIR/game,
# starts `kivo -w` on $DISPLAY (on its own 800x600 Xvfb when none is set, room for the 640x480
# window where it is placed) and finds its window. The rest drives it with xdotool at the button
# centres of dat/demo-layout.txt and waits for each screen by polling grabs within a time limit.
# Needs: build, out (absolute), game, tmp set by kivo_play_start; name the caller in `me`.

for tool in xdotool import compare identify convert python3; do
    command -v "$tool" >/dev/null || { echo "$me: $tool is needed" >&2; exit 2; }
done

# wait_until LIMIT_TENTHS CMD...: runs CMD every tenth of a second until it succeeds, asking once
# more as the bound passes; 1 when it never did. Every wait for a state goes through it.
wait_until() {
    local limit=$1 i
    shift
    for ((i = 0; i < limit; ++i)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@" && return 0
    return 1
}

xvfb_pid=
kivo_pid=
kivo_ended() { ! kill -0 "$kivo_pid" 2>/dev/null; }
tmp=$(mktemp -d)
kivo_play_cleanup() {
    # The game may not end on a plain kill while its window thread is busy: it gets two seconds.
    if [[ -n $kivo_pid ]] && kill "$kivo_pid" 2>/dev/null; then
        wait_until 20 kivo_ended || true
        kill -KILL "$kivo_pid" 2>/dev/null || true
    fi
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap kivo_play_cleanup EXIT

fail() {
    echo "$me: $*" >&2
    # The last grab shows where the run stood.
    [[ -f $tmp/now.miff && -n ${out:-} ]] && convert "$tmp/now.miff" "$out/$me-failed.png" || true
    [[ -f $out/kivo-stderr.txt ]] && tail -20 "$out/kivo-stderr.txt" >&2
    exit 1
}

# kivo_play_start BUILD OUTDIR [CONFIG [SYSTEM NAME]]: CONFIG replaces the build's Zu_config.ini
# when given; SYSTEM, when given, is copied to NAME in the game folder (its system data).
declare -A centre
kivo_play_start() {
    build=$1
    [[ -x $build/bin/kivo && -d $build/bin/dat && -f $build/bin/render.xml ]] ||
        { echo "$me: no $build/bin/kivo or its demo data" >&2; exit 2; }
    mkdir -p "$2"
    out=$(cd "$2" && pwd)
    game=$out/game
    # The game folder: the program, the libraries of the build it loads, its configuration and
    # data.
    rm -rf "$game"
    mkdir -p "$game"
    cp "$build/bin/kivo" "$game/"
    # The render configuration beside the program, as in the build folder: the copy under
    # dat/3d names its effect files from the program's folder, which is right only when read
    # from there (read from dat/3d, no effect loads and the battle draws no world).
    cp "$build/bin/render.xml" "$game/"
    # A build without shared libraries has none to copy.
    shopt -s nullglob
    local libs=("$build"/bin/lib*.so)
    shopt -u nullglob
    if ((${#libs[@]})); then cp "${libs[@]}" "$game/"; fi
    if [[ -n ${3:-} ]]; then
        printf '%s' "$3" >"$game/Zu_config.ini"
    else
        cp "$build/bin/Zu_config.ini" "$game/"
    fi
    cp -rL "$build/bin/dat" "$game/dat"
    if [[ -n ${4:-} ]]; then
        mkdir -p "$(dirname "$game/$5")"
        cp "$4" "$game/$5"
    fi

    if [[ -z ${DISPLAY:-} ]]; then
        Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
        xvfb_pid=$!
        wait_until 100 test -s "$tmp/display" || fail "Xvfb did not start"
        export DISPLAY=:$(cat "$tmp/display")
    fi

    local set id x y
    while read -r set id x y; do centre["$set $id"]="$x $y"; done <"$game/dat/demo-layout.txt"

    # The program's folder is where it finds its data and writes its saves; its settings and
    # lock go under OUTDIR, so that a run leaves the user's own alone. SDL's dummy sound stands
    # in for a sound card the machine may not have.
    mkdir -p "$out/home" "$out/run"
    chmod 700 "$out/run"
    frame_counter=$out/run/frames
    rm -f "$frame_counter"
    (cd "$game" && exec env HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" \
        XDG_RUNTIME_DIR="$out/run" LD_LIBRARY_PATH="$game" KIVO_UNATTENDED=1 \
        KIVO_FRAME_COUNTER="$frame_counter" \
        SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" ./kivo -w 2>"$out/kivo-stderr.txt") &
    kivo_pid=$!

    window=
    # A bound only: a busy machine can take a minute to show it.
    wait_until 1200 kivo_window_shows || fail "no kivo window"
    capture "$tmp/last.miff"
}

kivo_window_shows() {
    window=$(xdotool search --class kivo 2>/dev/null | head -1 || true)
    [[ -n $window ]] && return 0
    kill -0 "$kivo_pid" 2>/dev/null || fail "kivo ended before its window showed"
    return 1
}

# The window's picture (the root window, cut to the game window) into a file; the pictures
# compared while waiting stay uncompressed (MIFF), which keeps each round short.
geometry=
size=
capture() {
    if [[ -z $geometry ]]; then
        eval "$(xdotool getwindowgeometry --shell "$window")"
        geometry="${WIDTH}x${HEIGHT}+${X}+${Y}"
        size="${WIDTH}x${HEIGHT}"
    fi
    import -window root -crop "$geometry" +repage "$1" 2>/dev/null
}
# Pixels that differ by more than a little between two pictures.
changed() {
    # compare's status is 1 when the pictures differ: the count is the answer, not the status.
    { compare -metric AE -fuzz 6% "$1" "$2" null: 2>&1 || true; } | awk '{print int($1)}'
}
now_ms() { date +%s%3N; }
# The frames the game has presented so far (it keeps the count in $frame_counter); 0 before its
# first.
frame_counter=
frames() {
    local n
    n=$(od -An -tu8 -N8 "$frame_counter" 2>/dev/null | tr -d ' ') || true
    echo "${n:-0}"
}
# Waits until the game has presented `count` more frames, at most `limit` tenths of a second: what
# was sent before has been through its event loop and drawn.
wait_frames() {
    local count=$1 limit=${2:-100} from
    from=$(frames)
    wait_until "$limit" frames_past $((from + count))
}
frames_past() { (($(frames) >= $1)); }

# A screen change shows as more than this many pixels; a screen at rest changes fewer than
# rest_pixels (the drawn cursor and small loops) for rest_rounds captures in a row while the game
# presents at least rest_frames frames: a loaded machine that draws nothing for a few captures has
# not come to rest, however long that takes.
change_pixels=${KIVO_E2E_CHANGE:-1500}
rest_pixels=${KIVO_E2E_REST:-400}
rest_rounds=8
rest_frames=30

picture_changed() {
    capture "$tmp/now.miff"
    (($(changed "$tmp/last.miff" "$tmp/now.miff") > change_pixels))
}
# Waits until the picture differs from the last one kept and comes to rest; 1 when it did not
# change within `limit` tenths of a second of captures.
settle() {
    local limit=${1:-80} i n quiet=0 quiet_since
    wait_until "$limit" picture_changed || return 1
    cp "$tmp/now.miff" "$tmp/prev.miff"
    quiet_since=$(frames)
    for ((i = 0; i < 600; ++i)); do
        sleep 0.1
        capture "$tmp/now.miff"
        n=$(changed "$tmp/prev.miff" "$tmp/now.miff")
        if ((n < rest_pixels)); then
            ((++quiet))
        else
            quiet=0
            quiet_since=$(frames)
        fi
        cp "$tmp/now.miff" "$tmp/prev.miff"
        ((quiet >= rest_rounds && $(frames) - quiet_since >= rest_frames)) && break
    done
    cp "$tmp/now.miff" "$tmp/last.miff"
}
# Keeps the last picture as OUTDIR/NAME.png; a picture cut short (the window partly off the
# screen) fails the run.
keep_as() {
    local file=$out/$1.png got
    convert "$tmp/last.miff" -define png:exclude-chunks=date,time "$file"
    got=$(identify -format %wx%h "$file")
    [[ $got == "$size" ]] || fail "$1: the picture is $got, the window $size"
}
# The lit face of a demo button (#4a80f0), drawn only on the button under the pointer, somewhere
# on the line through its centre, 60 pixels to either side (past the label's letters).
lit_at() {
    local x y n
    read -r x y <<<"${centre["$1"]}"
    n=$(convert "$2" -crop "121x1+$((x > 60 ? x - 60 : 0))+$y" +repage -fuzz 8% \
        -fill white -opaque '#4a80f0' -fill black +opaque white -format '%[fx:int(w*h*mean)]' info:)
    ((n > 0))
}
button_lit() { capture "$tmp/now.miff" && lit_at "$1" "$tmp/now.miff"; }
button_unlit() { capture "$tmp/now.miff" && ! lit_at "$1" "$tmp/now.miff"; }
# Whether the picture around the pointer's spot differs from the one kept before it moved.
around_pointer=
pointer_answered() {
    capture "$tmp/now.miff"
    convert "$tmp/now.miff" -crop "$around_pointer" +repage "$tmp/around-now.miff"
    (($(changed "$tmp/around-before.miff" "$tmp/around-now.miff") > 20))
}
# The picture once it has come to rest: two captures in a row agree but for the drawn cursor and
# small loops, at most `limit` tenths of a second; kept as the last picture either way.
quiet() {
    local limit=${1:-50} i
    capture "$tmp/prev.miff"
    for ((i = 0; i < limit; ++i)); do
        sleep 0.1
        capture "$tmp/now.miff"
        (($(changed "$tmp/prev.miff" "$tmp/now.miff") < rest_pixels)) && break
        cp "$tmp/now.miff" "$tmp/prev.miff"
    done
    cp "$tmp/now.miff" "$tmp/last.miff"
}
# One step: an action, then the wait for its screen. A click that was not taken is repeated up
# to three times while the picture stays the same. A key taken but slow to show would act twice
# and skip a screen: it is waited for much longer and pressed again only once, when the screen
# stayed the same all that time (a key that came before the screen took input).
step() {
    local what=$1 tries
    shift
    if [[ $1 == key ]]; then
        for ((tries = 0; tries < 2; ++tries)); do
            kill -0 "$kivo_pid" 2>/dev/null || fail "kivo ended at: $what"
            "$@"
            settle 240 && return 0
        done
        fail "nothing changed after: $what"
    fi
    for ((tries = 0; tries < 3; ++tries)); do
        kill -0 "$kivo_pid" 2>/dev/null || fail "kivo ended at: $what"
        "$@"
        settle && return 0
    done
    fail "nothing changed after: $what"
}
# Moves the pointer to a centre of the layout and waits until the game has drawn its answer, so
# that what a click or key does next is not mixed up with it: a button of the demo screens is
# drawn lit, elsewhere (the battle's field and its menus) the picture around the spot changes.
# Where nothing answers (a button still coming in, a spot with no hover picture) it goes on once
# the bound has passed: each step's own wait sees whether what follows took. The picture at rest
# after it is kept as the last one.
point() {
    local c=${centre["$1"]:-}
    [[ -n $c ]] || fail "no centre for $1 in dat/demo-layout.txt"
    read -r px py <<<"$c"
    if [[ $pointer != "$1" ]]; then
        around_pointer="160x60+$((px > 80 ? px - 80 : 0))+$((py > 30 ? py - 30 : 0))"
        capture "$tmp/before.miff"
        convert "$tmp/before.miff" -crop "$around_pointer" +repage "$tmp/around-before.miff"
        xdotool mousemove --window "$window" "$px" "$py"
        if [[ $1 == battle\ * ]]; then
            wait_until 30 pointer_answered || true
        else
            wait_until 50 button_lit "$1" || true
        fi
    fi
    pointer=$1
    quiet 30
}
# Clicks a button: the pointer goes there first, so that its focus picture is not the change.
click() {
    point "$1"
    xdotool click 1
    # The press and release reach the game where the pointer is before anything moves it.
    wait_frames 2 || true
}
# Presses a key with the pointer out of the way; a pointer that moves would take the focus a key
# gave a button, so it moves only when it is elsewhere.
pointer=
# The picture it keys on is the one once the button the pointer left has been drawn unlit.
key() {
    if [[ $pointer != aside ]]; then
        local left=$pointer
        xdotool mousemove --window "$window" 620 20
        pointer=aside
        if [[ -n $left && $left != battle\ * ]]; then wait_until 50 button_unlit "$left" || true; fi
        quiet 30
    else
        capture "$tmp/last.miff"
    fi
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key "$1"
}
# Waits for kivo to end (at most 60 s: it writes its system data first, which a busy machine
# delays) and fails unless it ended with status 0.
expect_clean_exit() {
    local status=
    if wait_until 600 kivo_ended; then
        wait "$kivo_pid" && status=0 || status=$?
        kivo_pid=
    fi
    [[ -n $status ]] || fail "kivo did not end after $1"
    [[ $status -eq 0 ]] || fail "kivo ended with status $status"
}
