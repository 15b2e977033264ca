#!/bin/bash
# An update of 64 MiB and more: the bar's range is the whole total in KiB,
# past what 16 bits hold, and the bar moves with the bytes received. The
# user closes the dialog during the download; nothing is installed.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
# The big file comes slowly, so the dialog is still open to be read.
update_start_nginx 'location = /down/big.bin { limit_rate 256k; }'
down=$TEST_DIR/www/down
update_serve small.txt 3000
truncate -s $((64 * 1024 * 1024)) "$down/big.bin" || wine_fail "cannot write big.bin"
update_reply '2.2.0|small.txt,big.bin,\r\n'
total=$((3000 + 64 * 1024 * 1024))

update_run_in_background
must "the dialog did not open" driver wait "$UPDATE_DIALOG" 30000
check "the progress range: the whole total in KiB" "0 $((total >> 10))" "$(update_progress_range)"
# Once a few KiB of the big file are in, the position has moved off 0.
position=0
for i in $(seq 100); do
    read -r position low high <<<"$(driver_utf8 progress "$UPDATE_DIALOG")"
    [ "${position:-0}" -gt 2 ] && break
    sleep 0.1
done
check "the bar moves with the bytes received" yes "$([ "${position:-0}" -gt 2 ] && echo yes || echo "no, at $position")"
driver close "$UPDATE_DIALOG"
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
update_wait_run
check "closing it before the end ends the run with exit code 1" "exit 1" "$UPDATE_RESULT"
check "nothing is installed" "" "$(cd "$INSTALL_DIR" && ls Bin/big small.txt 2>/dev/null)"
wine_end
