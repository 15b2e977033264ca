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
# no shell runs. (The desktop itself ends with its last program and comes
# back, registered anew, with the next, so this is done while the reader runs.)
forget_shell() {
    wine taskkill /f /im rpcss.exe >"$TEST_DIR/taskkill.out" 2>&1 || wine_fail "cannot end rpcss.exe"
    sleep 1
}

# run_case <name> <reply> <exit code> [without-shell]: one run with the
# reader running; the reader that comes back is checked and quit again.
run_case() {
    local name=$1
    rm -f "$LOG" "$INSTALL_DIR/reader.log" "$INSTALL_DIR"/*.upt
    : >"$INSTALL_DIR/reader.parent"
    update_reply "$2"
    update_start_reader
    [ "${4:-}" != without-shell ] || forget_shell
    update_run_in_background
    if [ "$3" = 1 ]; then
        must "$name: no failure box" driver wait "Update" 30000
        driver_utf8 box "Update" 5000 >/dev/null
        driver gone "Update" 10000 >/dev/null 2>&1
        driver close "$UPDATE_DIALOG"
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
    driver post "Tolvane " quit
    must "$name: the restarted reader did not end" driver gone "Tolvane " 10000
}

update_serve a.txt 3000

run_case success-by-shell '2.2.0|a.txt,\r\n' 0
check "success-by-shell: the restarted reader's parent" "explorer.exe" "$(reader_parent_of_restart)"
check "success-by-shell: the log" "reader: started by the desktop's shell" \
    "$(grep -o 'reader: .*' "$LOG" | tr -d '\r')"

run_case failure-by-shell '2.2.0|a.txt,Gone.txt,\r\n' 1
check "failure-by-shell: the restarted reader's parent" "explorer.exe" "$(reader_parent_of_restart)"
check "failure-by-shell: the log, after the result" "reader: started by the desktop's shell" \
    "$(tail -1 "$LOG" | grep -o 'reader: .*' | tr -d '\r')"

run_case success-without-shell '2.2.0|a.txt,\r\n' 0 without-shell
parent=$(reader_parent_of_restart)
check "success-without-shell: the restarted reader's parent is not the shell" "yes" \
    "$([ -n "$parent" ] && [ "$parent" != explorer.exe ] && echo yes)"
check "success-without-shell: the log" \
    "reader: started directly, the desktop's shell failed at CoCreateInstance (0x80040154)" \
    "$(grep -o 'reader: .*' "$LOG" | tr -d '\r')"

run_case failure-without-shell '2.2.0|a.txt,Gone.txt,\r\n' 1 without-shell
parent=$(reader_parent_of_restart)
check "failure-without-shell: the restarted reader's parent is not the shell" "yes" \
    "$([ -n "$parent" ] && [ "$parent" != explorer.exe ] && echo yes)"
check "failure-without-shell: the log, after the result" \
    "reader: started directly, the desktop's shell failed at CoCreateInstance (0x80040154)" \
    "$(tail -1 "$LOG" | grep -o 'reader: .*' | tr -d '\r')"
wine_end
