#!/bin/bash
# The version text is the command line's whole tail, kept exactly: with a
# manifest as the check's reply the updater asks the window titled
# "Tolvane " + that text to quit. A test reader started with the same tail
# carries that title and logs its quit; a decoy whose title differs only in
# the detail being proved (a trailing blank, the quotes) keeps running. The
# manifest lists no file, so the run then starts the reader again (with no
# command line) and closes.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"

wine_map_update_host
wine_start_nginx
printf '2.2|\r\n' >"$TEST_DIR/www/check.txt"

DECOY_WIN='C:\decoy'
DECOY_DIR=$(wine_unix_path "$DECOY_WIN")
mkdir -p "$DECOY_DIR" && cp "$INSTALL_DIR/Quillo.exe" "$DECOY_DIR/" || wine_fail "cannot install the decoy reader"

# Program as started, version tail, decoy's version. Both command lines are
# given exactly; the unquoted one is found in the current directory.
cases=(
    "\"$INSTALL_WIN\\Update.exe\"   2.1.0 |\"$INSTALL_WIN\\Quillo.exe\"   2.1.0 |2.1.0 |2.1.0"
    'Update.exe "2.1"|Quillo.exe "2.1"|"2.1"|2.1'
)
# A reader logs its start just after its window appears, so a look at its
# log waits until it has <n> lines (at most 10 s).
wait_log_lines() {
    local i
    for i in $(seq 100); do
        [ "$(cat "$2" 2>/dev/null | wc -l)" -ge "$1" ] && return 0
        sleep 0.1
    done
}

cd "$INSTALL_DIR" || wine_fail "cannot enter $INSTALL_DIR"
for entry in "${cases[@]}"; do
    IFS='|' read -r updater reader version decoy <<<"$entry"
    echo "case: [$updater]"
    rm -f "$INSTALL_DIR/reader.log" "$DECOY_DIR/reader.log"
    : >"$TEST_DIR/nginx/access.log"

    must "the decoy does not start" driver start "$DECOY_WIN\\Quillo.exe $decoy" >/dev/null
    must "the reader does not start" driver start "$reader" >/dev/null
    must "no reader window [Tolvane $version]" driver wait "Tolvane $version" 20000
    must "no decoy window [Tolvane $decoy]" driver wait "Tolvane $decoy" 20000
    wait_log_lines 1 "$INSTALL_DIR/reader.log"
    wait_log_lines 1 "$DECOY_DIR/reader.log"
    pid=$(reader_log | sed -n 's/^start .* \([0-9]*\)$/\1/p')
    check "the reader took the tail whole" "start $version $pid" "$(reader_log)"

    driver run 60000 "$updater" >"$TEST_DIR/run.out" 2>&1
    check "the updater ran to its end" "exit 0" "$(tr -d '\r' <"$TEST_DIR/run.out")"
    must "the old reader did not quit" driver gone "Tolvane $version" 10000
    must "the reader was not started again" driver wait "Tolvane " 20000
    wait_log_lines 3 "$INSTALL_DIR/reader.log"
    check "reader log: asked to quit, then started again without a version" \
        "start $version $pid|quit $version|start  " \
        "$(reader_log | sed 's/^\(start  \)[0-9]*$/\1/' | paste -sd'|')"
    check "the decoy still runs" "1" "$(driver_utf8 count "Tolvane $decoy")"
    check "decoy log" "start $decoy" "$(sed 's/ [0-9]*$//' "$DECOY_DIR/reader.log")"
    check "one check request" "1" "$(grep -c 'GET /down/update.asp?ver=' "$TEST_DIR/nginx/access.log")"
    sed 's/^/    server: /' "$TEST_DIR/nginx/access.log"

    driver post "Tolvane " quit
    driver post "Tolvane $decoy" quit
    must "the restarted reader did not end" driver gone "Tolvane " 10000
    must "the decoy did not end" driver gone "Tolvane $decoy" 10000
done
wine_end
