#!/bin/bash
# Downloads redirected to https are refused, with nothing installed, when
# the server's certificate comes from a CA the system does not trust, names
# another host, has expired, has an RSA key of 1024 bits, is signed with
# SHA-1, when the server speaks no TLS newer than 1.1, or plain HTTP on 443; an updater built for
# https refuses the check from a server of another CA, with a weak key or a
# SHA-1 signature. Each time: the failure box, the old files kept, no
# staging file, the dialog open until the user closes it, exit code 1, and
# the reader, when it was asked to quit, started again once the updater ends.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/tls_common"

wine_map_update_host
tls_prepare
tls_serve_release

refused() {
    local what=$1 certificate=$2 asked=${3:-asked} extra=${4:-}
    echo "case: $what"
    tls_restart_nginx "$(tls_listen "$certificate") $extra $(tls_redirect_downloads)"
    rm -f "$INSTALL_DIR/reader.log"
    update_start_reader
    update_run_in_background
    must "$what: no failure box" driver wait "Update" 30000
    check "$what: the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
    must "$what: the box did not close" driver gone "Update" 10000
    check "$what: the dialog stays open" "1" "$(driver_utf8 count "$UPDATE_DIALOG")"
    check "$what: the old files stay" "Quillo.exe|Update.exe|reader.log|readme.txt" "$(update_tree "$INSTALL_DIR")"
    check "$what: the old readme is kept" "old readme" "$(cat "$INSTALL_DIR/readme.txt")"
    check "$what: the reader is not started while the dialog is open" "1" "$(reader_log | grep -c '^start ')"
    driver close "$UPDATE_DIALOG"
    must "$what: the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
    update_wait_run
    check "$what: the updater ended with exit code 1" "exit 1" "$UPDATE_RESULT"
    if [ "$asked" = asked ]; then
        must "$what: the reader was not started again" driver wait "Tolvane " 20000
        driver post "Tolvane " quit
        must "$what: the restarted reader did not end" driver gone "Tolvane " 10000
    fi
}

refused "a certificate from another CA" stranger.pem
refused "a certificate for another name" other-name.pem
refused "an expired certificate" expired.pem
refused "an RSA key of 1024 bits" weak-key.pem
refused "a certificate signed with SHA-1" sha1.pem
refused "a server of TLS 1.0 and 1.1 only" server.pem asked "ssl_protocols TLSv1 TLSv1.1;"
refused "plain HTTP on 443" ""
tls_install_https_updater
for certificate in stranger.pem weak-key.pem sha1.pem; do
    refused "the check over https from a server with $certificate" $certificate never-asked
    check "the check refused for $certificate: the reader was never asked to quit" \
        "start $OLD_VERSION" "$(update_reader_events)"
done
wine_end
