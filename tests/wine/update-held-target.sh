#!/bin/bash
# A target that cannot be replaced stops the whole installation: nothing
# changes, the failure box shows, every staging file stays and the dialog
# stays open. First the held file is a listed program that runs and is not
# the reader; then it is the reader itself, which ignores the request to
# quit, so nothing is installed once the wait for it is over.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
down=$TEST_DIR/www/down
{ cat "$INSTALL_DIR/Quillo.exe"; printf 'tolvane 2.2.0 build\n'; } >"$down/Helper.exe" ||
    wine_fail "cannot write the new helper"
cp "$down/Helper.exe" "$down/Quillo.exe" || wine_fail "cannot write the new reader"
cp "$INSTALL_DIR/Quillo.exe" "$TEST_DIR/old-reader.exe" || wine_fail "cannot keep the old reader"
update_serve data.txt 4000
update_serve more.txt 5000
echo "old data" >"$INSTALL_DIR/data.txt"
cp "$INSTALL_DIR/data.txt" "$TEST_DIR/old-data.txt"

# Waits for the failure box and answers it; the dialog stays open.
expect_failure_box() {
    must "no failure box" driver wait "Update" 40000
    check "the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
    sleep 1
    check "the dialog stays open" "1" "$(driver_utf8 count "$UPDATE_DIALOG")"
}

echo "case: a running Helper.exe that ignores WM_QUIT"
cp "$INSTALL_DIR/Quillo.exe" "$INSTALL_DIR/Helper.exe" || wine_fail "cannot install the helper"
# The test reader reads reader.hold when it starts, so only the helper holds.
touch "$INSTALL_DIR/reader.hold"
update_start_reader Helper.exe helper
rm -f "$INSTALL_DIR/reader.hold"
update_start_reader
update_reply '2.2.0|data.txt,Helper.exe,\r\n'

update_run_in_background
expect_failure_box
check_same_bytes "the held Helper.exe stays old" "$TEST_DIR/old-reader.exe" "$INSTALL_DIR/Helper.exe"
check_same_bytes "the file replaced before it is put back" "$TEST_DIR/old-data.txt" "$INSTALL_DIR/data.txt"
check_same_bytes "its staging file holds the new one" "$down/Helper.exe" "$INSTALL_DIR/Helper.exe.upt"
check_same_bytes "the other staging file stays too" "$down/data.txt" "$INSTALL_DIR/data.txt.upt"
check "nothing but staging files is added" \
    "Helper.exe|Helper.exe.upt|Quillo.exe|Update.exe|data.txt|data.txt.upt|reader.log" "$(update_tree "$INSTALL_DIR")"
driver close "$UPDATE_DIALOG"
update_wait_run
check "the updater ended" "exit" "${UPDATE_RESULT%% *}"
check "the helper still runs" "1" "$(driver_utf8 count "Tolvane helper")"
must "the reader was not started again" driver wait "Tolvane " 20000
update_wait_reader_lines 4
check "reader log" "start helper|start $OLD_VERSION|quit $OLD_VERSION|start " "$(update_reader_events)"
driver post "Tolvane " quit
must "the restarted reader did not end" driver gone "Tolvane " 10000
driver post "Tolvane helper" close
must "the helper did not end" driver gone "Tolvane helper" 10000
rm -f "$INSTALL_DIR/reader.log" "$INSTALL_DIR"/*.upt

echo "case: the reader ignores the request to quit"
touch "$INSTALL_DIR/reader.hold"
update_start_reader
rm -f "$INSTALL_DIR/reader.hold"
update_reply '2.2.0|more.txt,Quillo.exe,\r\n'

update_run_in_background
expect_failure_box
check_same_bytes "the running Quillo.exe stays old" "$TEST_DIR/old-reader.exe" "$INSTALL_DIR/Quillo.exe"
check "the other file is not installed" "no" "$([ -e "$INSTALL_DIR/more.txt" ] && echo yes || echo no)"
check_same_bytes "its staging file holds the new one" "$down/Quillo.exe" "$INSTALL_DIR/Quillo.exe.upt"
check "both staging files stay" "Quillo.exe.upt|more.txt.upt" "$(update_staging_files "$INSTALL_DIR")"
driver close "$UPDATE_DIALOG"
update_wait_run
check "the held reader still runs" "1" "$(driver_utf8 count "Tolvane $OLD_VERSION")"
sleep 1
check "reader log: the request to quit was ignored, no second reader started" \
    "start $OLD_VERSION|held $OLD_VERSION" "$(update_reader_events)"
driver post "Tolvane $OLD_VERSION" close
must "the held reader did not end" driver gone "Tolvane $OLD_VERSION" 10000
wine_end
