#!/bin/bash
# The user closes the dialog while a large file arrives slowly: the updater's
# process ends then, without waiting for the download, so the installed
# files stay untouched, the staging file stops growing, and the reader
# (already asked to quit) is started again as the updater ends.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
# 200 KiB at 10 KiB/s: the download takes about 20 s unless it is cut short.
update_start_nginx 'location = /down/big.dat { limit_rate 10k; }'
down=$TEST_DIR/www/down
update_serve readme.txt 3000
update_serve big.dat 204800
update_reply '2.2.0|readme.txt,big.dat,\r\n'
echo "old readme" >"$INSTALL_DIR/readme.txt"
echo "old big" >"$INSTALL_DIR/big.dat"
cp "$INSTALL_DIR/readme.txt" "$TEST_DIR/old-readme.txt" && cp "$INSTALL_DIR/big.dat" "$TEST_DIR/old-big.dat" ||
    wine_fail "cannot keep the old files"
update_start_reader

update_run_in_background
must "the dialog did not open" driver wait "$UPDATE_DIALOG" 30000
staged=$INSTALL_DIR/big.dat.upt
for i in $(seq 200); do
    [ "$(stat -c %s "$staged" 2>/dev/null || echo 0)" -gt 0 ] && break
    sleep 0.1
done
size=$(stat -c %s "$staged" 2>/dev/null || echo 0)
echo "big.dat.upt holds $size bytes when the dialog is closed"
check "the large file was arriving when the dialog was closed" "yes" \
    "$([ "$size" -gt 0 ] && [ "$size" -lt 204800 ] && echo yes || echo no)"
driver close "$UPDATE_DIALOG"
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
update_wait_run
check "the unfinished run ended with exit code 1" "exit 1" "$UPDATE_RESULT"

size=$(stat -c %s "$staged")
sleep 2
check "the staging file grows no more" "$size" "$(stat -c %s "$staged")"
check "and stays short of the whole file" "yes" "$([ "$size" -lt 204800 ] && echo yes || echo no)"
check_same_bytes "the installed readme.txt is untouched" "$TEST_DIR/old-readme.txt" "$INSTALL_DIR/readme.txt"
check_same_bytes "the installed big.dat is untouched" "$TEST_DIR/old-big.dat" "$INSTALL_DIR/big.dat"
check_same_bytes "the first file stays staged" "$down/readme.txt" "$INSTALL_DIR/readme.txt.upt"
must "the reader asked to quit was not started again" driver wait "Tolvane " 20000
update_wait_reader_lines 3
check "reader log: asked to quit, started again once the updater ended" \
    "start $OLD_VERSION|quit $OLD_VERSION|start " "$(update_reader_events)"
driver post "Tolvane " quit
must "the restarted reader did not end" driver gone "Tolvane " 10000
wine_end
