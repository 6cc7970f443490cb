#!/usr/bin/env bash
# The Windows intro under Wine, on a private X server with a private PulseAudio null sink, in a
# Wine prefix made new for the run (tests/windows/wine_env.sh).
#
#   run_wine.sh SCENARIO WIN_BUILD RENDER MODWAV SOURCE_DIR
#
# WIN_BUILD holds vortane.exe and intro/ (scripts/windows.sh); RENDER and MODWAV are the native
# vortane-render and modwav, which say what the screen and the speakers must carry.
#   imports  vortane.exe and its BassMod.DLL import only known DLLs every Windows has
#   play     it covers the screen with the sharp-scaled picture of its tick, a letter does not
#            end it, Escape does with status 0; BassMod.DLL and Module.MOD appear in
#            %TEMP%\vortane\ and are gone after the music, which the recording holds
#   session-end  the session ends (wineboot --end-session) after the music started: the
#            tear-down runs before the process is ended, and the files are gone
#   silent   with no sound server Wine finds no sound device: the intro runs silently,
#            Escape ends it with status 0, and the payload files are gone
#   dirs     a private directory that is not private is refused: an error box, status 1,
#            nothing written through it (a table of cases)
#   planted  system DLLs planted beside the program (and in the folder it starts in) are not
#            run, by the program or by its music library, through the music and the end
# Every wait is a bound against a hang (the machine may be loaded), never a timing check.
set -euo pipefail
scenario=$1 build=$(cd "$2" && pwd) render=$3 modwav=$4 root=$(cd "$5" && pwd)
here=$root/tests/windows
exe=$build/vortane.exe
dll=$build/intro/bassmod/bassmod.dll
work=$build/test-$scenario
patience=90
py=/usr/bin/python3
"$py" -c 'import numpy' 2>/dev/null || py=python3

fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/intro.log" ] && sed 's/^/  intro: /' "$work/intro.log" >&2
    exit 1
}
need() { command -v "$1" >/dev/null || fail "$1 missing (package $2: scripts/deps.sh --windows)"; }
need xdotool xdotool
need import imagemagick
need bc bc
[ -f "$exe" ] || fail "$exe missing (make windows)"

if [ "$scenario" = imports ]; then
    # DLLs that come with every 64-bit Windows (no C++ runtime, winpthread, SDL or libxmp), and
    # only its known DLLs, which the loader takes from System32 whatever lies beside the
    # program: version.dll and winmm.dll are delay-loaded.
    system=" advapi32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll "
    system+=" setupapi.dll shell32.dll user32.dll "
    for file in "$exe" "$dll"; do
        imports=$(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
        [ -n "$imports" ] || fail "no import table read from $file"
        for name in $imports; do
            [[ $system == *" $name "* ]] || fail "${file##*/} imports $name"
        done
        echo "${file##*/} imports: $(echo $imports)"
    done
    # The library travels inside the program (play checks the file it writes, byte for byte).
    grep -q "BASSMOD_MusicLoad" "$exe" || fail "vortane.exe carries no music library"
    exit 0
fi

rm -rf "$work"
mkdir -p "$work"
. "$here/wine_env.sh"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    wine_env_stop
}
trap cleanup EXIT
wine_env_start "$work/wine"
echo "Wine prefix made in $wine_env_seconds s"
payload=$wine_env_temp/vortane

start_intro() { # [ENV=VALUE...]: runs the intro in the background, pid in $pid
    env "$@" wine "$exe" >"$work/intro.log" 2>&1 &
    pid=$!
}

# The intro's window once it is on screen: "Vortane", as its form is titled.
window=""
wait_window() {
    local deadline=$((SECONDS + patience))
    while [ $SECONDS -le $deadline ]; do
        window=$(xdotool search --onlyvisible --name '^Vortane$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && return 0
        kill -0 "$pid" 2>/dev/null || fail "the intro ended before its window came"
        sleep 0.2
    done
    fail "no window in $patience s"
}

# wait_exit: the intro's exit status, in $status; fails if it keeps running.
wait_exit() {
    local deadline=$((SECONDS + patience))
    while [ $SECONDS -le $deadline ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            status=0
            wait "$pid" || status=$?
            pid=""
            return 0
        fi
        sleep 0.1
    done
    fail "still running $patience s after the key"
}

key() {
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers "$@"
}

wait_file() { # PATH: until it exists
    local deadline=$((SECONDS + patience))
    while [ $SECONDS -le $deadline ]; do
        [ -e "$1" ] && return 0
        kill -0 "$pid" 2>/dev/null || fail "the intro ended before $1 appeared"
        sleep 0.1
    done
    fail "$1 did not appear in $patience s"
}

case "$scenario" in
play)
    # The renderer's frames of the first drawn ticks; a loaded machine under Wine only ever
    # shows earlier ones. Until the glyphs come out only the flapping differs between ticks.
    TMPDIR=$work "$render" --ticks 101-1500 --raw --out "$work/frames" >/dev/null ||
        fail "the renderer failed"
    glyphs_out=""
    for f in "$work"/frames/tick-*.rgb565; do
        cmp -s "$f" "$work/frames/tick-000101.rgb565" ||
            cmp -s "$f" "$work/frames/tick-000110.rgb565" ||
            { glyphs_out=$f; break; }
    done
    [ -n "$glyphs_out" ] || fail "no glyphs in the renderer's frames"
    mkdir -p "$work/flaps"
    cp "$work/frames/tick-000101.rgb565" "$work/frames/tick-000110.rgb565" "$work/flaps/"
    for f in "$work"/frames/tick-*.rgb565; do
        [ "$f" = "$glyphs_out" ] && break
        rm "$f"
    done
    "$modwav" "$root/assets/module.mod" "$work/reference.wav" 0.25 >/dev/null

    wine_env_record "$work/rec.raw"
    rec_start=$EPOCHREALTIME
    # SDL's software renderer: the processor path, whose pixels are exact.
    start_intro SDL_RENDER_DRIVER=software VORTANE_DEBUG=1
    started=$(echo "$EPOCHREALTIME - $rec_start" | bc)
    wait_window
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$X$Y" = 00 ] && [ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 1024 ] ||
        fail "window is ${WIDTH}x${HEIGHT} at $X,$Y, not the whole 1280x1024 screen"

    # The payloads, as built, in the private directory; the music follows on tick 100.
    wait_file "$payload/Module.MOD"
    wait_file "$payload/BassMod.DLL"
    cmp -s "$payload/BassMod.DLL" "$dll" || fail "BassMod.DLL is not the library built"
    cmp -s "$payload/Module.MOD" "$root/assets/module.mod" || fail "Module.MOD is not the module"

    # Screenshots until the glyphs are out, then one that must be its tick's frame exactly.
    deadline=$((SECONDS + patience))
    while :; do
        import -window root -depth 8 "$work/shot.ppm"
        "$py" "$here/../e2e/picture_check.py" --levels 0 "$work/shot.ppm" "$work/flaps" \
            >/dev/null 2>&1 || break
        [ $SECONDS -le $deadline ] || fail "the glyphs never came out"
        sleep 0.2
    done
    # Within one level per channel (the widening of 16-bit colour rounds either way). The
    # screen is read while the intro draws: a shot that caught the next frame half written is
    # taken again.
    matched=""
    for attempt in 1 2 3 4 5; do
        import -window root -depth 8 "$work/shot.ppm"
        if "$py" "$here/../e2e/picture_check.py" "$work/shot.ppm" "$work/frames" \
            >"$work/check.out" 2>&1; then
            matched=yes
            break
        fi
        sleep 0.3
    done
    cat "$work/check.out"
    cp "$work/shot.ppm" "$build/wine-screenshot.ppm"
    [ -n "$matched" ] || fail "the screen is not the sharp-scaled frame of its tick"

    key a
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "a letter ended the intro"

    # Ten seconds of music and more: the check aligns ten of them.
    deadline=$((SECONDS + patience))
    while [ "$(stat -c %s "$work/rec.raw")" -lt $(((${started%.*} + 16) * 176400)) ]; do
        [ $SECONDS -le $deadline ] || fail "the recording does not grow"
        sleep 0.5
    done
    key_at=$(echo "$EPOCHREALTIME - $rec_start" | bc)
    key Escape
    wait_exit
    [ "$status" = 0 ] || fail "exit status $status"
    [ ! -e "$payload/BassMod.DLL" ] && [ ! -e "$payload/Module.MOD" ] ||
        fail "payload files left after the music: $(ls -A "$payload")"
    [ -z "$(ls -A "$payload")" ] || fail "files left in $payload: $(ls -A "$payload")"
    sleep 1.5 # the recording runs on past the end

    # Where sound was first heard, for the check to align the module from there.
    heard=$("$py" "$here/../e2e/sound_check.py" heard "$work/rec.raw")
    [ "$heard" != none ] || fail "the recording is silent"
    # The verdict is coarse: ten seconds from where it was heard sound through most of their
    # time, and their spectrum (log power in third-octave bands, 150 Hz-8 kHz, over the
    # sounding parts) is the module's (the module 6 % off pitch reads 0.994, noise below 0).
    # Under Wine on a loaded machine the stream slips by up to 150 ms a second, so the
    # envelope's second-by-second likeness and the gaps are figures only.
    "$py" "$here/../e2e/sound_check.py" level "$work/rec.raw" --from "$heard" \
        --to "$(echo "$heard + 10" | bc)" || fail "the music does not play through"
    "$py" "$here/../e2e/sound_check.py" spectrum "$work/rec.raw" "$work/reference.wav" \
        --from "$heard" || fail "the recording is not the module"
    "$py" "$here/../e2e/sound_check.py" music "$work/rec.raw" "$work/reference.wav" \
        --start "$started" --heard "$heard" --key "$key_at" ||
        echo "(the envelope check above is a figure here, not the verdict)"
    ;;
silent)
    # No sound server: Wine's PulseAudio driver finds none, and neither does ALSA here.
    unset PULSE_SERVER
    start_intro PULSE_SERVER=unix:/nonexistent VORTANE_DEBUG=1
    wait_window
    wait_file "$payload/BassMod.DLL"
    # Tick 100, where the music would start, says there is no output, and the intro goes on.
    deadline=$((SECONDS + patience))
    until grep -q "no music output" "$work/intro.log"; do
        kill -0 "$pid" 2>/dev/null || fail "the intro ended without a sound device"
        [ $SECONDS -le $deadline ] || fail "no word of the missing sound device by tick 100"
        sleep 0.2
    done
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "the intro ended without a sound device"
    key Escape
    wait_exit
    [ "$status" = 0 ] || fail "exit status $status"
    # The music was tried: the library is released and both files deleted all the same.
    [ -z "$(ls -A "$payload")" ] || fail "files left after a failed music start: $(ls -A "$payload")"
    ;;
session-end)
    # Logoff after the music started: Windows ends the process once the windows answered
    # WM_ENDSESSION (its exit status is the system's), and the files are gone by then.
    start_intro VORTANE_DEBUG=1
    wait_window
    wait_file "$payload/BassMod.DLL"
    deadline=$((SECONDS + patience))
    until grep -q "200 frames at" "$work/intro.log"; do # past tick 100: the music plays
        kill -0 "$pid" 2>/dev/null || fail "the intro ended by itself"
        [ $SECONDS -le $deadline ] || fail "no 200 frames in $patience s"
        sleep 0.2
    done
    wine wineboot --end-session >"$work/wineboot.log" 2>&1 || fail "wineboot --end-session failed"
    wait_exit
    [ -z "$(ls -A "$payload")" ] || fail "files left after the session ended: $(ls -A "$payload")"
    grep -q "frames in" "$work/intro.log" || fail "the display was not torn down"
    ;;
dirs)
    x86_64-w64-mingw32-gcc-posix -municode -static -O2 "$here/dirtool.c" -o "$work/dirtool.exe" \
        -ladvapi32 || fail "dirtool.c does not build"
    tool() { wine "$work/dirtool.exe" "$@" >>"$work/dirtool.log" 2>&1 || fail "dirtool $*: $(cat "$work/dirtool.log")"; }
    wtemp='C:\users\'"$(id -un)"'\Temp'
    # case: how to put it in place | what must not be written through it
    # case: how to put it in place | the reason the message must give (ERE) | what must not be
    # written through it
    cases=(
        "junction|vortane is a junction or another link|a junction to another directory"
        "file|vortane is not a directory|a file at the directory's name"
        "other-owner|vortane belongs to another user|a directory owned by the Administrators"
        "open|vortane is open to other users|a directory of the user's that everyone may enter"
        "read-only|vortane: [^ ]+|a temporary directory where nothing can be made (the system's words)"
    )
    for row in "${cases[@]}"; do
        name=${row%%|*}
        reason=${row#*|}
        reason=${reason%%|*}
        echo "case $name: ${row##*|}"
        rm -rf "$payload" "$wine_env_temp/elsewhere"
        mkdir -p "$wine_env_temp/elsewhere"
        wrap=()
        modelled=yes
        case "$name" in
        junction)
            status=0
            wine "$work/dirtool.exe" junction "$wtemp\\vortane" "$wtemp\\elsewhere" \
                >>"$work/dirtool.log" 2>&1 || status=$?
            [ "$status" = 3 ] && modelled=""
            [ "$status" = 0 ] || [ "$status" = 3 ] || fail "dirtool junction: $(cat "$work/dirtool.log")"
            ;;
        file) echo "not a directory" >"$payload" ;;
        other-owner)
            tool dir "$wtemp\\vortane" 'O:BAD:P(A;OICI;FA;;;BA)'
            wine "$work/dirtool.exe" sd "$wtemp\\vortane" | grep -q '^O:BA' || modelled=""
            ;;
        open)
            tool dir "$wtemp\\vortane" 'D:P(A;OICI;FA;;;WD)'
            wine "$work/dirtool.exe" sd "$wtemp\\vortane" | grep -q ';WD)' || modelled=""
            ;;
        read-only)
            # Its own mount namespace: a read-only file system over %TEMP%, for this run alone.
            wrap=(unshare -m sh -c 'mount -t tmpfs -o ro tmpfs "$0" && exec "$@"' "$wine_env_temp")
            ;;
        esac
        if [ -z "$modelled" ]; then
            echo "  not modelled by this Wine ($(wine --version)): left to a Windows machine"
            continue
        fi
        "${wrap[@]}" env VORTANE_DEBUG=1 wine "$exe" >"$work/intro.log" 2>&1 &
        pid=$!
        # The error box: captioned as the application, smaller than the screen; OK closes it.
        box=""
        deadline=$((SECONDS + patience))
        while [ -z "$box" ] && [ $SECONDS -le $deadline ]; do
            for w in $(xdotool search --onlyvisible --name '^Vortane$' 2>/dev/null || true); do
                eval "$(xdotool getwindowgeometry --shell "$w")"
                [ "$WIDTH" -lt 1280 ] && box=$w
            done
            kill -0 "$pid" 2>/dev/null || fail "$name: the intro ended before an error box came"
            sleep 0.2
        done
        [ -n "$box" ] || fail "$name: no error box in $patience s"
        window=$box
        grep -q "kann nicht erstellt werden" "$work/intro.log" ||
            { sleep 1; grep -q "kann nicht erstellt werden" "$work/intro.log"; } ||
            fail "$name: no create error reported"
        grep -qE "kann nicht erstellt werden.*$reason" "$work/intro.log" ||
            fail "$name: the message does not say why ($reason)"
        import -window root "$work/box-$name.png"
        key Return
        deadline=$((SECONDS + patience))
        while xdotool search --onlyvisible --name '^Vortane$' 2>/dev/null | grep -qx "$box"; do
            [ $SECONDS -le $deadline ] || fail "$name: the error box does not close"
            sleep 0.2
        done
        # Then the empty window, which Escape closes.
        window=""
        wait_window
        key Escape
        wait_exit
        [ "$status" = 1 ] || fail "$name: exit status $status, not 1 after the error"
        [ -z "$(ls -A "$wine_env_temp/elsewhere")" ] ||
            fail "$name: written through: $(ls -A "$wine_env_temp/elsewhere")"
        [ "$name" != file ] || [ "$(cat "$payload")" = "not a directory" ] ||
            fail "$name: the file was changed"
        sed -n 's/^/  /; /erstellt/p' "$work/intro.log"
    done
    ;;
planted)
    # Names the program's SDL and the library's SDL load at run time (Direct3D and DXGI, the
    # game controllers, DirectSound, the WASAPI helper), and winmm, which the program calls
    # from its first line. Wine is told to prefer a DLL it finds over its own copy for each,
    # as Windows has no copy of its own outside System32: a name looked for in the program's
    # folder is then run from there. (Not shcore or version: Wine's own shell32 and others,
    # which the program imports, pull them in from the folder before the program's first line
    # runs; Windows takes those from System32.)
    planted=(winmm avrt d3dcompiler_47 dxgi d3d11 d3d9 dsound xinput1_4 xinput1_3 hid)
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$(IFS=,; echo "${planted[*]}")=n,b"
    app=$work/Downloads
    mkdir -p "$app"
    cp "$exe" "$app/vortane.exe"
    for name in "${planted[@]}"; do
        x86_64-w64-mingw32-gcc-posix -shared -static -O2 "$here/planted.c" -o "$app/$name.dll" ||
            fail "planted.c does not build"
    done
    # Started from its own folder, as Explorer does on a double-click.
    (cd "$app" && exec env VORTANE_DEBUG=1 wine "$app/vortane.exe" >"$work/intro.log" 2>&1) &
    pid=$!
    wait_window
    wait_file "$payload/BassMod.DLL"
    deadline=$((SECONDS + patience))
    until grep -q "200 frames at" "$work/intro.log"; do # past tick 100: the music's SDL is up
        kill -0 "$pid" 2>/dev/null || fail "the intro ended by itself"
        [ $SECONDS -le $deadline ] || fail "no 200 frames in $patience s"
        sleep 0.2
    done
    key Escape
    wait_exit
    [ "$status" = 0 ] || fail "exit status $status"
    [ -z "$(ls -A "$payload")" ] || fail "files left after the music: $(ls -A "$payload")"
    run=$(find "$app" -name '*.loaded' -printf '%f ')
    [ -z "$run" ] || fail "planted DLLs were run: $run"
    echo "none of ${#planted[@]} planted DLLs was run: ${planted[*]}"
    ;;
*)
    fail "unknown scenario $scenario"
    ;;
esac
echo "PASS: $scenario"
