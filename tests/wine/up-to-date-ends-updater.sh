#!/bin/bash
# A check reply that begins with "done" shows the up-to-date message box over
# the dialog; answering it ends the updater. The running reader is left alone.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"

wine_map_update_host
wine_start_nginx
must "the reader does not start" driver start "\"$INSTALL_WIN\\Quillo.exe\" 2.1.0" >/dev/null
must "no reader window" driver wait "Tolvane 2.1.0" 20000

# Replies that mean "up to date": exactly "done", and "done" with more after it.
for reply in 'done\r\n' 'done, nothing new\r\n'; do
    echo "case: [$reply]"
    printf "$reply" >"$TEST_DIR/www/check.txt"
    driver run 60000 "\"$INSTALL_WIN\\Update.exe\" 2.1.0" >"$TEST_DIR/run.out" 2>&1 &
    run=$!
    must "no up-to-date message box" driver wait "Tolvane Update" 30000
    check "the status line keeps its first text" "正在检测新版本..." "$(driver_utf8 text "Tolvane Update..." 1001)"
    check "the message box's text" "已经是最新版本了!" "$(driver_utf8 box "Tolvane Update" 5000)"
    must "the dialog did not close after the message box" driver gone "Tolvane Update..." 10000
    wait $run
    check "the updater ended with exit code 0" "exit 0" "$(tr -d '\r' <"$TEST_DIR/run.out")"
    check "the reader was not asked to quit" "1" "$(driver_utf8 count "Tolvane 2.1.0")"
done
check "reader log" "start 2.1.0" "$(reader_log | sed 's/ [0-9]*$//')"
driver post "Tolvane 2.1.0" quit
wine_end
