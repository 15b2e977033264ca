#!/bin/bash
# Three files, the second missing on the server (404): the failure box over
# the dialog, the staging files of the small first and third, which came
# whole with their probes, stay, nothing is installed, the dialog stays open
# until the user closes it, and the reader (asked to quit) is started again
# once the updater ends.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
down=$TEST_DIR/www/down
update_serve first.txt 3000
update_serve third.bin 2000
update_reply '2.2.0|first.txt,second.txt,third.bin,\r\n'
echo "old first" >"$INSTALL_DIR/first.txt"
cp "$INSTALL_DIR/first.txt" "$TEST_DIR/old-first.txt"
update_start_reader

update_run_in_background
must "no failure box" driver wait "Update" 30000
check "the box is modal over the dialog, which it owns" "disabled" "$(update_is_disabled "$UPDATE_DIALOG")"
check "the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
must "the box did not close" driver gone "Update" 10000
sleep 2
check "the dialog stays open" "1" "$(driver_utf8 count "$UPDATE_DIALOG")"
check "the status line keeps the new version" "检测到新版本:2.2.0  正在升级到新版本." \
    "$(driver_utf8 text "$UPDATE_DIALOG" 1001)"

check_same_bytes "the first file is staged whole" "$down/first.txt" "$INSTALL_DIR/first.txt.upt"
check_same_bytes "the installed first file is untouched" "$TEST_DIR/old-first.txt" "$INSTALL_DIR/first.txt"
check_same_bytes "the third file is staged whole" "$down/third.bin" "$INSTALL_DIR/third.bin.upt"
check "only the staging files of the files that came exist" "first.txt.upt|third.bin.upt" \
    "$(update_staging_files "$INSTALL_DIR")"
check "nothing is installed" "Quillo.exe|Update.exe|first.txt|first.txt.upt|reader.log|third.bin.upt" \
    "$(update_tree "$INSTALL_DIR")"
check "requests: the check, three probes, the second's download" \
    "$(update_expected_requests /down/update.asp?ver=$OLD_VERSION /down/first.txt /down/second.txt /down/third.bin /down/second.txt)" \
    "$(update_requests_in_any_order)"

driver close "$UPDATE_DIALOG"
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
update_wait_run
check "closing it ends the failed run with exit code 1" "exit 1" "$UPDATE_RESULT"
must "the reader asked to quit was not started again" driver wait "Tolvane " 20000
update_wait_reader_lines 3
check "reader log: asked to quit, started again once the updater ended" \
    "start $OLD_VERSION|quit $OLD_VERSION|start " "$(update_reader_events)"
driver post "Tolvane " quit
must "the restarted reader did not end" driver gone "Tolvane " 10000
wine_end
