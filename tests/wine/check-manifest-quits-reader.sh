#!/bin/bash
# A manifest: the status line shows the new version exactly as served
# (blanks and double-byte text included), and the reader titled "Tolvane "
# + the updater's own version text is asked to quit; a reader titled with
# the new version is not. The one listed file is missing on the server, so
# the failure box then holds the dialog open for the checks.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
new_version='2.2.0 测试版 '
update_reply "$new_version|missing.txt,\r\n"
update_start_reader
update_start_reader Quillo.exe "$new_version"

update_run_in_background
must "no failure box" driver wait "Update" 30000
check "the status line" "检测到新版本:$new_version  正在升级到新版本." "$(driver_utf8 text "$UPDATE_DIALOG" 1001)"
must "the reader did not quit" driver gone "Tolvane $OLD_VERSION" 10000
check "the reader with the new version's title still runs" "1" "$(driver_utf8 count "Tolvane $new_version")"
check "the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
driver close "$UPDATE_DIALOG"
update_wait_run
check "the failed run ended once closed, with exit code 1" "exit 1" "$UPDATE_RESULT"

check "reader log: the old version quit, the other one did not" \
    "start $OLD_VERSION|start $new_version|quit $OLD_VERSION" "$(update_reader_events)"
check "requests: the check, then the file's probe and download" \
    "/down/update.asp?ver=$OLD_VERSION|/down/missing.txt|/down/missing.txt" "$(update_requests | paste -sd'|')"
driver post "Tolvane $new_version" quit
wine_end
