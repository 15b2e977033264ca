#!/bin/bash
# A release whose files have Chinese names, at the top, in Bin\ and in Plus\
# (one with a second byte of 0x5C, like a backslash): every name is asked for
# with exactly its own bytes, once to measure and once to download, and lands
# at its place.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
down=$TEST_DIR/www/down
gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK || wine_fail "cannot convert $1"; }
names=(说明.txt 乗.bin 阅读器皮肤.plus.txt)
for name in "${names[@]}"; do
    update_serve "$(gbk "$name")" 3000
done
update_reply '2.2.0|说明.txt,乗.bin,阅读器皮肤.plus.txt,\r\n'
update_start_reader

driver run 60000 "\"$INSTALL_WIN\\Update.exe\" $OLD_VERSION" >"$TEST_DIR/run.out" 2>&1
check "the updater ended with exit code 0" "exit 0" "$(tr -d '\r' <"$TEST_DIR/run.out")"
# nginx writes the bytes of a request line above 0x7E, and the backslash, as \xHH.
# Each small file comes whole with its probe.
check "requests: the check, three probes, each name byte for byte" \
    "$(update_expected_requests /down/update.asp?ver=$OLD_VERSION '/down/\xCB\xB5\xC3\xF7.txt' '/down/\x81\x5C.bin' \
        '/down/\xD4\xC4\xB6\xC1\xC6\xF7\xC6\xA4\xB7\xF4.plus.txt')" "$(update_requests_in_any_order)"
check_same_bytes "说明.txt stayed at the top" "$down/$(gbk 说明.txt)" "$INSTALL_DIR/说明.txt"
check_same_bytes "乗.bin went to Bin\\乗" "$down/$(gbk 乗.bin)" "$INSTALL_DIR/Bin/乗"
check_same_bytes "阅读器皮肤.plus.txt went to Plus\\阅读器皮肤" "$down/$(gbk 阅读器皮肤.plus.txt)" "$INSTALL_DIR/Plus/阅读器皮肤"
check "no staging file is left" "" "$(update_staging_files "$INSTALL_DIR")"
must "the reader was not started again" driver wait "Tolvane " 20000
driver post "Tolvane " quit
must "the restarted reader did not end" driver gone "Tolvane " 10000
wine_end
