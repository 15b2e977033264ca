#!/bin/bash
# The reader comes back at the user's level: with the desktop's shell
# running, the reader restarted after a successful update and after a failed
# one is started by the shell (its parent is explorer.exe, not Update.exe),
# once, and Update.log says so. With the shell's objects gone from the
# system, the reader is started directly, once, and the log names the step
# that failed.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
LOG=$INSTALL_DIR/Update.log

# The reader notes who started it in reader.parent: "<pid> <parent pid> <parent program>".
: >"$INSTALL_DIR/reader.parent"

# reader_parent_of_restart: the parent's program of the reader that started
# last, after the updater's run.
reader_parent_of_restart() {
    tail -1 "$INSTALL_DIR/reader.parent" | tr -d '\r' | cut -d' ' -f3
}

# The shell's objects are registered with the RPC service; once it is
# restarted under the running desktop, no one offers them any more, as when
# no shell runs. The desktop stays for the whole test, so the cases without
# the shell come last.
forget_shell() {
    wine taskkill /f /im rpcss.exe >"$TEST_DIR/taskkill.out" 2>&1 || wine_fail "cannot end rpcss.exe"
    sleep 1
}

# run_case <name> <reply> <exit code> [without-shell]: one run with the
# reader running; the reader that comes back is checked (who started it and
# what the log says of it, after the result when the run failed) and quit
# again.
run_case() {
    local name=$1 parent started log=cat logged="the log"
    rm -f "$LOG" "$INSTALL_DIR/reader.log" "$INSTALL_DIR"/*.upt
    : >"$INSTALL_DIR/reader.parent"
    update_reply "$2"
    update_start_reader
    [ "${4:-}" != without-shell ] || forget_shell
    update_run_in_background
    if [ "$3" = 1 ]; then
        update_dismiss_failure "$name" 30000
        log="tail -1" logged="the log, after the result"
    fi
    update_wait_run
    check "$name: the run's exit code" "exit $3" "$UPDATE_RESULT"
    must "$name: the reader did not come back" driver wait "Tolvane " 20000
    update_wait_reader_lines 3
    # A second start would come within this time.
    sleep 2
    check "$name: reader log: quit, then started again once" \
        "start $OLD_VERSION|quit $OLD_VERSION|start " "$(update_reader_events)"
    check "$name: two starts noted" "2" "$(wc -l <"$INSTALL_DIR/reader.parent")"
    parent=$(reader_parent_of_restart)
    if [ "${4:-}" = without-shell ]; then
        check "$name: the restarted reader's parent is not the shell" "yes" \
            "$([ -n "$parent" ] && [ "$parent" != explorer.exe ] && echo yes)"
        started="started directly, the desktop's shell failed at CoCreateInstance (0x80040154)"
    else
        check "$name: the restarted reader's parent" "explorer.exe" "$parent"
        started="started by the desktop's shell"
    fi
    check "$name: $logged" "reader: $started" "$($log "$LOG" | grep -o 'reader: .*' | tr -d '\r')"
    driver post "Tolvane " quit
    must "$name: the restarted reader did not end" driver gone "Tolvane " 10000
}

update_serve a.txt 3000

run_case success-by-shell '2.2.0|a.txt,\r\n' 0
run_case failure-by-shell '2.2.0|a.txt,Gone.txt,\r\n' 1
run_case success-without-shell '2.2.0|a.txt,\r\n' 0 without-shell
run_case failure-without-shell '2.2.0|a.txt,Gone.txt,\r\n' 1 without-shell
wine_end
