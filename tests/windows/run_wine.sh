#!/usr/bin/env bash
# The Windows intro under Wine, on a private X server with a private PulseAudio null sink, in a
# Wine prefix made new for the run (the harness's start_wine).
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
scenario=$1 build=$(cd "$2" && pwd) render=$3 modwav=$4
deps_set=--windows
# shellcheck source=tests/lib/harness.sh
. "$(cd "$5" && pwd)/tests/lib/harness.sh"
here=$root/tests/windows
exe=$build/vortane.exe
dll=$build/intro/bassmod/bassmod.dll
# What the run leaves for a look afterwards (frames, recording, logs).
out=$build/test-$scenario
fail_logs+=("$out/intro.log")
need xdotool:xdotool import:imagemagick bc:bc
need_python numpy:python3-numpy
[ -f "$exe" ] || fail "$exe missing (make windows)"

if [ "$scenario" = imports ]; then
    # DLLs that come with every 64-bit Windows (no C++ runtime, winpthread, SDL or libxmp), and
    # only its known DLLs, which the loader takes from System32 whatever lies beside the
    # program: version.dll and winmm.dll are delay-loaded.
    system=" advapi32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll "
    system+=" setupapi.dll shell32.dll user32.dll "
    for file in "$exe" "$dll"; do
        imports=$(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
        [ -n "$imports" ] || fail "no import table read from $file"
        for name in $imports; do
            [[ $system == *" $name "* ]] || fail "${file##*/} imports $name"
        done
        echo "${file##*/} imports: ${imports//$'\n'/ }"
    done
    # The library travels inside the program (play checks the file it writes, byte for byte).
    grep -q "BASSMOD_MusicLoad" "$exe" || fail "vortane.exe carries no music library"
    exit 0
fi

rm -rf "$out"
mkdir -p "$out"
start_wine "$out/wine"
echo "Wine prefix made in $wine_seconds s"
payload=$wine_temp/vortane

start_intro() { # [ENV=VALUE...]: runs the intro in the background, pid in $pid
    env "$@" wine "$exe" >"$out/intro.log" 2>&1 &
    pid=$!
    track "$pid"
}

# The intro's window once it is on screen: "Vortane", as its form is titled.
window=""
wait_window() {
    wait_step=0.2 wait_until "$patience" window_shown || fail "no window in $patience s"
}
window_shown() {
    window=$(xdotool search --onlyvisible --name '^Vortane$' 2>/dev/null | grep -vx "${first_window:-none}" |
        head -n 1 || true)
    [ -n "$window" ] && return 0
    alive "$pid" || fail "the intro ended before its window came"
    return 1
}

# The intro's exit status, in $status; fails if it keeps running.
intro_exit() { wait_exit "$pid"; }

# Until 200 frames are drawn, past tick 100 (the music tried): by the intro, or by the process
# PID that writes LOG.
wait_past_tick_100() { # [LOG PID]
    wait_step=0.2 wait_until "$patience" drawn_200 "${1:-$out/intro.log}" "${2:-$pid}" ||
        fail "no 200 frames in $patience s"
}
drawn_200() {
    grep -q "200 frames at" "$1" && return 0
    alive "$2" || fail "the intro ended by itself"
    return 1
}

key() {
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers "$@"
}

wait_file() { # PATH: until it exists
    wait_until "$patience" file_there "$1" || fail "$1 did not appear in $patience s"
}
file_there() {
    [ -e "$1" ] && return 0
    alive "$pid" || fail "the intro ended before $1 appeared"
    return 1
}

case "$scenario" in
play)
    # The renderer's frames of the first drawn ticks; a loaded machine under Wine only ever
    # shows earlier ones. Until the glyphs come out only the flapping differs between ticks.
    TMPDIR=$out "$render" --ticks 101-1500 --raw --out "$out/frames" >/dev/null ||
        fail "the renderer failed"
    glyphs_out=""
    for f in "$out"/frames/tick-*.rgb565; do
        cmp -s "$f" "$out/frames/tick-000101.rgb565" ||
            cmp -s "$f" "$out/frames/tick-000110.rgb565" ||
            { glyphs_out=$f; break; }
    done
    [ -n "$glyphs_out" ] || fail "no glyphs in the renderer's frames"
    mkdir -p "$out/flaps"
    cp "$out/frames/tick-000101.rgb565" "$out/frames/tick-000110.rgb565" "$out/flaps/"
    for f in "$out"/frames/tick-*.rgb565; do
        [ "$f" = "$glyphs_out" ] && break
        rm "$f"
    done
    "$modwav" "$root/assets/module.mod" "$out/reference.wav" 0.25 >/dev/null

    record_sink wine_out "$out/rec.raw"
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
    glyphs_shown() {
        import -window root -depth 8 "$out/shot.ppm"
        ! "$py" "$here/../e2e/picture_check.py" --levels 0 "$out/shot.ppm" "$out/flaps" \
            >/dev/null 2>&1
    }
    wait_step=0.2 wait_until "$patience" glyphs_shown || fail "the glyphs never came out"
    # Within one level per channel (the widening of 16-bit colour rounds either way). The
    # screen is read while the intro draws, and under load Wine spends most of a tick writing
    # the scaled picture, so a shot can catch the next frame half written (a rising letter
    # torn at the bar's edge). Shots go on until one matches, within the patience.
    scene_matches() {
        import -window root -depth 8 "$out/shot.ppm"
        "$py" "$here/../e2e/picture_check.py" "$out/shot.ppm" "$out/frames" \
            >"$out/check.out" 2>&1
    }
    matched=""
    wait_step=0.3 wait_until "$patience" scene_matches && matched=yes
    cat "$out/check.out"
    cp "$out/shot.ppm" "$build/wine-screenshot.ppm"
    [ -n "$matched" ] || fail "the screen is not the sharp-scaled frame of its tick"

    key a
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "a letter ended the intro"

    # Ten seconds of music and more: the check aligns ten of them.
    recorded() { [ "$(stat -c %s "$out/rec.raw")" -ge $(((${started%.*} + 16) * 176400)) ]; }
    wait_step=0.5 wait_until "$patience" recorded || fail "the recording does not grow"
    key_at=$(echo "$EPOCHREALTIME - $rec_start" | bc)
    key Escape
    intro_exit
    [ "$status" = 0 ] || fail "exit status $status"
    [ ! -e "$payload/BassMod.DLL" ] && [ ! -e "$payload/Module.MOD" ] ||
        fail "payload files left after the music: $(ls -A "$payload")"
    [ -z "$(ls -A "$payload")" ] || fail "files left in $payload: $(ls -A "$payload")"
    sleep 1.5 # the recording runs on past the end

    # Where sound was first heard, for the check to align the module from there.
    heard=$("$py" "$here/../e2e/sound_check.py" heard "$out/rec.raw")
    [ "$heard" != none ] || fail "the recording is silent"
    # The verdict is coarse: ten seconds from where it was heard sound through most of their
    # time, and their spectrum (log power in third-octave bands, 150 Hz-8 kHz, over the
    # sounding parts) is the module's (the module 6 % off pitch reads 0.994, noise below 0).
    # Under Wine on a loaded machine the stream slips by up to 150 ms a second, so the
    # envelope's second-by-second likeness and the gaps are figures only.
    "$py" "$here/../e2e/sound_check.py" level "$out/rec.raw" --from "$heard" \
        --to "$(echo "$heard + 10" | bc)" || fail "the music does not play through"
    "$py" "$here/../e2e/sound_check.py" spectrum "$out/rec.raw" "$out/reference.wav" \
        --from "$heard" || fail "the recording is not the module"
    "$py" "$here/../e2e/sound_check.py" music "$out/rec.raw" "$out/reference.wav" \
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
    said_no_output() {
        grep -q "no music output" "$out/intro.log" && return 0
        alive "$pid" || fail "the intro ended without a sound device"
        return 1
    }
    wait_step=0.2 wait_until "$patience" said_no_output ||
        fail "no word of the missing sound device by tick 100"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "the intro ended without a sound device"
    key Escape
    intro_exit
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
    wait_past_tick_100 # the music plays
    wine wineboot --end-session >"$out/wineboot.log" 2>&1 || fail "wineboot --end-session failed"
    intro_exit
    [ -z "$(ls -A "$payload")" ] || fail "files left after the session ended: $(ls -A "$payload")"
    grep -q "frames in" "$out/intro.log" || fail "the display was not torn down"
    ;;
dirs)
    x86_64-w64-mingw32-gcc-posix -municode -static -O2 "$here/dirtool.c" -o "$out/dirtool.exe" \
        -ladvapi32 || fail "dirtool.c does not build"
    tool() { wine "$out/dirtool.exe" "$@" >>"$out/dirtool.log" 2>&1 || fail "dirtool $*: $(cat "$out/dirtool.log")"; }
    wtemp="C:\\users\\$(id -un)\\Temp"
    # One wineserver for every case, started here without the cases' limits and outside their
    # mount namespaces: a server that a limited run started would write the prefix's registry
    # under that limit.
    wineserver -p
    create="kann nicht erstellt werden"
    # case: how to put it in place | the message, with the system's reason (ERE) | what must
    # not be written through it
    cases=(
        "junction|$create: .*vortane is a junction or another link|a junction to another directory"
        "file|$create: .*vortane is not a directory|a file at the directory's name"
        "other-owner|$create: .*vortane belongs to another user|a directory owned by the Administrators"
        "open|$create: .*vortane is open to other users|a directory of the user's that everyone may enter"
        "read-only|$create: .*vortane: [^ ]+|a temporary directory where nothing can be made (the system's words)"
        "second-copy|BassMod\.DLL $create: Sharing violation|a second copy while the first plays: the library the first holds open cannot be replaced"
        "short-write|Stream-Write-Fehler: .*BassMod\.DLL: Disk full|a payload write that comes up short (a file-size limit): the system's words for it, not those of the call before"
    )
    box_shown() {
        local w
        for w in $(xdotool search --onlyvisible --name '^Vortane$' 2>/dev/null || true); do
            eval "$(xdotool getwindowgeometry --shell "$w")"
            [ "$WIDTH" -lt 1280 ] && box=$w
        done
        [ -n "$box" ] && return 0
        alive "$pid" || fail "$name: the intro ended before an error box came"
        return 1
    }
    box_closed() { ! xdotool search --onlyvisible --name '^Vortane$' 2>/dev/null | grep -qx "$box"; }
    said() { grep -qE "$1" "$out/intro.log"; }
    frames_shown() { grep -c "frames at" "$out/first.log" || true; }
    frames_beyond() { # COUNT: the first copy has drawn more
        [ "$(frames_shown)" -gt "$1" ] && return 0
        alive "$first" || fail "$name: the first copy ended"
        return 1
    }
    for row in "${cases[@]}"; do
        name=${row%%|*}
        message=${row#*|}
        message=${message%%|*}
        echo "case $name: ${row##*|}"
        rm -rf "$payload" "$wine_temp/elsewhere"
        mkdir -p "$wine_temp/elsewhere"
        wrap=()
        modelled=yes
        first="" first_window=""
        case "$name" in
        junction)
            status=0
            wine "$out/dirtool.exe" junction "$wtemp\\vortane" "$wtemp\\elsewhere" \
                >>"$out/dirtool.log" 2>&1 || status=$?
            [ "$status" = 3 ] && modelled=""
            [ "$status" = 0 ] || [ "$status" = 3 ] || fail "dirtool junction: $(cat "$out/dirtool.log")"
            ;;
        file) echo "not a directory" >"$payload" ;;
        other-owner)
            tool dir "$wtemp\\vortane" 'O:BAD:P(A;OICI;FA;;;BA)'
            wine "$out/dirtool.exe" sd "$wtemp\\vortane" | grep -q '^O:BA' || modelled=""
            ;;
        open)
            tool dir "$wtemp\\vortane" 'D:P(A;OICI;FA;;;WD)'
            wine "$out/dirtool.exe" sd "$wtemp\\vortane" | grep -q ';WD)' || modelled=""
            ;;
        read-only)
            # Its own mount namespace: a read-only file system over %TEMP%, for this run alone.
            # shellcheck disable=SC2016  # expanded by the inner shell
            wrap=(unshare -m sh -c 'mount -t tmpfs -o ro tmpfs "$0" && exec "$@"' "$wine_temp")
            ;;
        second-copy)
            # The first copy past tick 100 holds the library it loaded open, sharing only
            # reading: the second's check of what is at the name finds it in use.
            env VORTANE_DEBUG=1 wine "$exe" >"$out/first.log" 2>&1 &
            first=$! pid=$first
            track "$first"
            wait_window
            first_window=$window
            wait_past_tick_100 "$out/first.log" "$first"
            ;;
        short-write)
            # A file-size limit below the library's size, SIGXFSZ ignored: the write of
            # BassMod.DLL stops short. Wine's WriteFile then reports success with fewer bytes
            # written and leaves the thread's last error as the call before set it (no error:
            # "completed successfully"), so the reason is the program's own reading of the
            # short count. The limit holds for the intro's processes alone: the wineserver
            # that writes the registry was started above.
            # shellcheck disable=SC2016  # expanded by the inner shell
            wrap=(bash -c 'trap "" XFSZ && ulimit -f "$0" && exec "$@"' $(($(stat -c %s "$dll") / 2048)))
            ;;
        esac
        if [ -z "$modelled" ]; then
            echo "  not modelled by this Wine ($(wine --version)): left to a Windows machine"
            continue
        fi
        "${wrap[@]}" env VORTANE_DEBUG=1 wine "$exe" >"$out/intro.log" 2>&1 &
        pid=$!
        track "$pid"
        # The error box: captioned as the application, smaller than the screen; OK closes it.
        box=""
        wait_step=0.2 wait_until "$patience" box_shown || fail "$name: no error box in $patience s"
        window=$box
        said "$create|Stream-Write-Fehler" || { sleep 1; said "$create|Stream-Write-Fehler"; } ||
            fail "$name: no create or write error reported"
        said "$message" || fail "$name: the message does not say why ($message)"
        import -window root "$out/box-$name.png"
        key Return
        wait_step=0.2 wait_until "$patience" box_closed || fail "$name: the error box does not close"
        # Then the empty window (not the first copy's), which Escape closes.
        window=""
        wait_window
        key Escape
        intro_exit
        [ "$status" = 1 ] || fail "$name: exit status $status, not 1 after the error"
        [ -z "$(ls -A "$wine_temp/elsewhere")" ] ||
            fail "$name: written through: $(ls -A "$wine_temp/elsewhere")"
        [ "$name" != file ] || [ "$(cat "$payload")" = "not a directory" ] ||
            fail "$name: the file was changed"
        [ "$name" != short-write ] || [ -z "$(ls -A "$payload")" ] ||
            fail "$name: files left: $(ls -A "$payload")"
        sed -n 's/^/  /; /erstellt\|Stream-Write/p' "$out/intro.log"
        if [ -n "$first" ]; then
            # The first copy plays on with its files as it wrote them, and cleans up after.
            cmp -s "$payload/BassMod.DLL" "$dll" && cmp -s "$payload/Module.MOD" "$root/assets/module.mod" ||
                fail "$name: the first copy's files were changed: $(ls -A "$payload")"
            pid=$first window=$first_window
            shown=$(frames_shown)
            wait_step=0.2 wait_until "$patience" frames_beyond "$shown" ||
                fail "$name: the first copy stopped drawing"
            key Escape
            intro_exit
            [ "$status" = 0 ] || fail "$name: the first copy's exit status $status"
            [ -z "$(ls -A "$payload")" ] || fail "$name: the first copy left $(ls -A "$payload")"
        fi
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
    app=$out/Downloads
    rm -rf "$app"
    mkdir -p "$app"
    cp "$exe" "$app/vortane.exe"
    for name in "${planted[@]}"; do
        x86_64-w64-mingw32-gcc-posix -shared -static -O2 "$here/planted.c" -o "$app/$name.dll" ||
            fail "planted.c does not build"
    done
    # Started from its own folder, as Explorer does on a double-click.
    (cd "$app" && exec env VORTANE_DEBUG=1 wine "$app/vortane.exe" >"$out/intro.log" 2>&1) &
    pid=$!
    track "$pid"
    wait_window
    wait_file "$payload/BassMod.DLL"
    wait_past_tick_100 # the music's SDL is up
    key Escape
    intro_exit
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
pass "$scenario"
