#!/bin/bash
# Downloads redirected to https on the server's IP address install when the
# certificate holds that address as an IP entry, although it names no host;
# one whose only entry is the update host's name is refused for the address.
# The check's page fetch (run on its own through fetchpage.exe, since the
# check's host is built in) takes and refuses the same certificates.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/tls_common"

wine_map_update_host
tls_prepare
tls_serve_release

echo "case: a certificate for another host than the address"
update_start_nginx "$(tls_listen server.pem) $(tls_redirect_downloads "$TEST_ADDR")"
update_start_reader
update_run_in_background
must "no failure box for a certificate without the address" driver wait "Update" 30000
check "the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
must "the box did not close" driver gone "Update" 10000
driver close "$UPDATE_DIALOG"
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
update_wait_run
check "the updater ended with exit code 1" "exit 1" "$UPDATE_RESULT"
check "the old readme is kept" "old readme" "$(cat "$INSTALL_DIR/readme.txt")"
must "the reader was not started again" driver wait "Tolvane " 20000
driver post "Tolvane " quit
must "the restarted reader did not end" driver gone "Tolvane " 10000

echo "case: a certificate with the address as an IP entry"
tls_restart_nginx "$(tls_listen address.pem) $(tls_redirect_downloads "$TEST_ADDR")"
rm -f "$INSTALL_DIR/reader.log"
update_start_reader
update_run_succeeds
tls_check_installed
driver post "Tolvane " quit
must "the new reader did not end" driver gone "Tolvane " 10000

# fetch <url>: the page fetch's exit code and, on success, whether the body is readme.txt.
fetch() {
    local status
    wine "$WIN32_BUILD/tests/wine/fetchpage.exe" "$1" >"$TEST_DIR/page.bin" 2>>"$TEST_DIR/fetchpage.log"
    status=$?
    if [ $status = 0 ] && cmp -s "$TEST_DIR/page.bin" "$TEST_DIR/www/down/readme.txt"; then
        echo "exit 0, the page"
    else
        echo "exit $status"
    fi
}
check "page fetch from the address, with its IP entry" "exit 0, the page" "$(fetch "https://$TEST_ADDR/down/readme.txt")"
check "page fetch from the update host, whose name the certificate lacks" "exit 1" \
    "$(fetch "https://$UPDATE_HOST/down/readme.txt")"
tls_restart_nginx "$(tls_listen server.pem)"
check "page fetch from the address, with only the host's name" "exit 1" "$(fetch "https://$TEST_ADDR/down/readme.txt")"
check "page fetch from the update host by its name" "exit 0, the page" "$(fetch "https://$UPDATE_HOST/down/readme.txt")"
wine_end
