#!/bin/bash
# A target that is held open cannot be replaced: it stays old beside its
# staging file, while the other files are installed and the run ends
# normally. First the held file is a listed program that runs and is not
# the reader; then it is the reader itself, which ignores the request to
# quit, so the installation goes ahead once its wait for the reader is over.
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

echo "case: a running Helper.exe that ignores WM_QUIT"
cp "$INSTALL_DIR/Quillo.exe" "$INSTALL_DIR/Helper.exe" || wine_fail "cannot install the helper"
# The test reader reads reader.hold when it starts, so only the helper holds.
touch "$INSTALL_DIR/reader.hold"
update_start_reader Helper.exe helper
rm -f "$INSTALL_DIR/reader.hold"
update_start_reader
update_reply '2.2.0|Helper.exe,data.txt,\r\n'

driver run 60000 "\"$INSTALL_WIN\\Update.exe\" $OLD_VERSION" >"$TEST_DIR/run.out" 2>&1
check "the updater ended with exit code 0" "exit 0" "$(tr -d '\r' <"$TEST_DIR/run.out")"
check_same_bytes "the held Helper.exe stays old" "$TEST_DIR/old-reader.exe" "$INSTALL_DIR/Helper.exe"
check_same_bytes "its staging file holds the new one" "$down/Helper.exe" "$INSTALL_DIR/Helper.exe.upt"
check_same_bytes "the other file is installed" "$down/data.txt" "$INSTALL_DIR/data.txt"
check "only the held file's staging file is left" "Helper.exe.upt" "$(update_staging_files "$INSTALL_DIR")"
check "the helper still runs" "1" "$(driver_utf8 count "Tolvane helper")"
must "the reader was not started again" driver wait "Tolvane " 20000
update_wait_reader_lines 4
check "reader log" "start helper|start $OLD_VERSION|quit $OLD_VERSION|start " "$(update_reader_events)"
driver post "Tolvane " quit
must "the restarted reader did not end" driver gone "Tolvane " 10000
driver post "Tolvane helper" close
must "the helper did not end" driver gone "Tolvane helper" 10000
rm -f "$INSTALL_DIR/reader.log"

echo "case: the reader ignores the request to quit"
touch "$INSTALL_DIR/reader.hold"
update_start_reader
rm -f "$INSTALL_DIR/reader.hold"
update_reply '2.2.0|Quillo.exe,more.txt,\r\n'

driver run 60000 "\"$INSTALL_WIN\\Update.exe\" $OLD_VERSION" >"$TEST_DIR/run.out" 2>&1
check "the updater ended with exit code 0" "exit 0" "$(tr -d '\r' <"$TEST_DIR/run.out")"
check_same_bytes "the running Quillo.exe stays old" "$TEST_DIR/old-reader.exe" "$INSTALL_DIR/Quillo.exe"
check_same_bytes "its staging file holds the new one" "$down/Quillo.exe" "$INSTALL_DIR/Quillo.exe.upt"
check_same_bytes "the other file is installed" "$down/more.txt" "$INSTALL_DIR/more.txt"
check "the held reader still runs" "1" "$(driver_utf8 count "Tolvane $OLD_VERSION")"
must "the reader was not started again" driver wait "Tolvane " 20000
update_wait_reader_lines 3
check "reader log: the request to quit was ignored, the old program started again" \
    "start $OLD_VERSION|held $OLD_VERSION|start " "$(update_reader_events)"
driver post "Tolvane " quit
driver post "Tolvane $OLD_VERSION" close
must "the restarted reader did not end" driver gone "Tolvane " 10000
must "the held reader did not end" driver gone "Tolvane $OLD_VERSION" 10000
wine_end
