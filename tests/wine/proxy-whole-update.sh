#!/bin/bash
# A whole update on a network where only squid reaches the update server,
# with the proxy set in the prefix's Internet Settings: the check, a probe
# and a download of each file all go through squid, nginx sees every
# request coming from squid, and the release is installed.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/proxy_common"

proxy_update_host
proxy_settings "$SQUID_ADDR:$SQUID_PORT" '<local>;*.intra.test'
update_start_nginx
proxy_serve_release
proxy_start_squid
update_start_reader

update_run_in_background
must "the dialog did not open" driver wait "$UPDATE_DIALOG" 30000
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 60000
update_wait_run
check "the updater ended with exit code 0" "exit 0" "$UPDATE_RESULT"
down=$TEST_DIR/www/down
check_same_bytes "Quillo.exe is the new reader" "$down/Quillo.exe" "$INSTALL_DIR/Quillo.exe"
check_same_bytes "Core.bin went to Bin\\Core" "$down/Core.bin" "$INSTALL_DIR/Bin/Core"
check_same_bytes "readme.txt is the new one" "$down/readme.txt" "$INSTALL_DIR/readme.txt"

base="http://$UPDATE_HOST/down"
files="200 $base/Quillo.exe|200 $base/Core.bin|200 $base/readme.txt"
check "squid's log: the check, a probe of each file, a download of each file" \
    "200 http://$UPDATE_HOST/down/update.asp?ver=$OLD_VERSION|$files|$files" "$(proxy_requests | paste -sd'|')"
check "nginx's log: every request came from squid" "$SQUID_ADDR" "$(proxy_server_clients)"
check "nginx's log: seven requests" "7" "$(update_requests | wc -l)"
must "the new reader was not started" driver wait "Tolvane " 20000
driver post "Tolvane " quit
wine_end
