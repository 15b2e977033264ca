#!/bin/bash
# A download over TLS whose server falls silent in the middle of the body
# ends after the 10 s receive time-out: the failure box, nothing installed,
# the staging file holding the bytes that arrived, the dialog left open.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/tls_common"

wine_map_update_host
tls_prepare
tls_serve_release
# Core.bin comes from a peer that sends its header and half its body, then
# nothing while the connection stays open; nginx passes on what it gets.
update_start_peer "$TEST_DIR/silent.log" "$TEST_ADDR" 8080 <<'EOF_PEER'
def serve(peer, request):
    peer.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + b"h" * 1500)
    time.sleep(120)
EOF_PEER
update_start_nginx "$(tls_listen server.pem) $(tls_redirect_downloads)
    location = /down/Core.bin {
        if (\$scheme = http) { return 301 https://$UPDATE_HOST\$request_uri; }
        proxy_pass http://$TEST_ADDR:8080; proxy_buffering off; proxy_read_timeout 120s;
    }"
update_start_reader

started=$(date +%s)
update_run_in_background
must "no failure box" driver wait "Update" 60000
waited=$(( $(date +%s) - started ))
echo "the failure box came after $waited s"
check "the failure came after the receive time-out" "yes" "$([ "$waited" -ge 10 ] && echo yes || echo no)"
check "the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
must "the box did not close" driver gone "Update" 10000
check "the dialog stays open" "1" "$(driver_utf8 count "$UPDATE_DIALOG")"
check "the staging file holds the half that arrived" "1500" "$(stat -c %s "$INSTALL_DIR/Core.bin.upt" 2>/dev/null)"
check "the old readme is kept" "old readme" "$(cat "$INSTALL_DIR/readme.txt")"
check "nothing is installed" "" "$(ls "$INSTALL_DIR/Bin" 2>/dev/null)"
driver close "$UPDATE_DIALOG"
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
update_wait_run
wine_end
