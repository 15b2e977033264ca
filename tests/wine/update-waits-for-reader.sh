#!/bin/bash
# The reader takes two seconds to end after it was asked to quit, long after
# the small download is over. The installation waits for it, so the new
# Quillo.exe replaces the old one instead of staying beside it.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
down=$TEST_DIR/www/down
{ cat "$INSTALL_DIR/Quillo.exe"; printf 'tolvane 2.2.0 build\n'; } >"$down/Quillo.exe" ||
    wine_fail "cannot write the new reader"
touch "$INSTALL_DIR/reader.slow"
update_start_reader
update_reply '2.2.0|Quillo.exe,\r\n'

driver run 60000 "\"$INSTALL_WIN\\Update.exe\" $OLD_VERSION" >"$TEST_DIR/run.out" 2>&1
check "the updater ended with exit code 0" "exit 0" "$(tr -d '\r' <"$TEST_DIR/run.out")"
check_same_bytes "the new Quillo.exe is installed" "$down/Quillo.exe" "$INSTALL_DIR/Quillo.exe"
check "no staging file is left" "" "$(update_staging_files "$INSTALL_DIR")"
must "the new reader was not started" driver wait "Tolvane " 20000
driver post "Tolvane " quit
must "the new reader did not end" driver gone "Tolvane " 10000
wine_end
