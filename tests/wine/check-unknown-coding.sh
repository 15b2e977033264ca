#!/bin/bash
# A check reply that names a content coding the session does not decode (a
# cache that compressed it with its own scheme): it is never taken for a
# manifest, though its bytes hold a "|". The failure box comes up, the reader
# is not asked to quit, and closing the dialog ends the run with exit code 1.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx 'location = /coded.txt { internal; default_type text/plain; add_header Content-Encoding x-tolvane; }
        rewrite ^/down/update\.asp$ /coded.txt last;'
printf '2.2.0|Core.bin,\r\n' >"$TEST_DIR/www/coded.txt"
update_start_reader

update_run_in_background
must "no failure box" driver wait "Update" 30000
check "the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
check "the status line keeps its first text" "正在检测新版本..." "$(driver_utf8 text "$UPDATE_DIALOG" 1001)"
must "the box did not close" driver gone "Update" 10000
driver close "$UPDATE_DIALOG"
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
update_wait_run
check "closing it ends the failed run with exit code 1" "exit 1" "$UPDATE_RESULT"
check "reader log: started once, never asked to quit" "start $OLD_VERSION" "$(update_reader_events)"
check "requests: only the check" "/down/update.asp?ver=$OLD_VERSION" "$(update_requests | paste -sd'|')"
driver post "Tolvane $OLD_VERSION" quit
wine_end
