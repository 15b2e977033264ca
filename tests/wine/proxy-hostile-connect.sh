#!/bin/bash
# The https updater's check through a proxy that answers CONNECT with a
# redirection, with a request for credentials, with an answer whose header
# never ends, with a tunnel to plain HTTP, or with a TLS handshake followed
# by silence. Each run ends within the bound of the whole check: the
# failure box, exit code 1, nothing installed, the reader left alone.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/tls_common"
. "$TOLVANE_ROOT/tests/wine/proxy_common"

proxy_update_host
tls_prepare
tls_serve_release
tls_install_https_updater
update_start_nginx "$(tls_listen server.pem)"
proxy_settings "$SQUID_ADDR:$SQUID_PORT"
tree=$(update_tree "$INSTALL_DIR")
update_start_reader

# The proxy reads its way of answering from $TEST_DIR/mode for each
# connection and logs one line per CONNECT it takes.
update_start_peer "$TEST_DIR/proxy.log" "$SQUID_ADDR" "$SQUID_PORT" "$TEST_DIR" <<'EOF_PROXY'
folder = sys.argv[3]
def serve(peer, request):
    mode = open(folder + "/mode").read().strip()
    print("CONNECT", mode, flush=True)
    if mode == "302":
        peer.sendall(b"HTTP/1.1 302 Found\r\nLocation: http://elsewhere.test/\r\nContent-Length: 0\r\n\r\n")
    elif mode == "407":
        peer.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                     b"Proxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n")
    elif mode == "endless":
        peer.sendall(b"HTTP/1.1 200 Connection established\r\n")
        for _ in range(600):
            peer.sendall(b"X-Pad: 1\r\n")
            time.sleep(0.5)
    elif mode == "plain":
        peer.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        peer.recv(4096)
        peer.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n2.2.0|Core.bin,\r\n")
    elif mode == "silent":
        peer.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(folder + "/pki/server.pem", folder + "/pki/key.pem")
        tls = context.wrap_socket(peer, server_side=True)
        print("handshake done", flush=True)
        time.sleep(300)
        return
    time.sleep(300)
EOF_PROXY

for mode in 302 407 endless plain silent; do
    echo "$mode" >"$TEST_DIR/mode"
    started=$(date +%s)
    update_run_in_background
    must "$mode: no failure box" driver wait "Update" 60000
    echo "$mode: the failure box came after $(( $(date +%s) - started )) s"
    check "$mode: the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
    must "$mode: the box did not close" driver gone "Update" 10000
    driver close "$UPDATE_DIALOG"
    must "$mode: the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
    update_wait_run
    check "$mode: the run ends with exit code 1" "exit 1" "$UPDATE_RESULT"
    check "$mode: at most a few CONNECTs" "yes" \
        "$([ "$(grep -c "^CONNECT $mode" "$TEST_DIR/proxy.log")" -le 12 ] && echo yes || echo no)"
    check "$mode: nothing is installed or staged" "$tree" "$(update_tree "$INSTALL_DIR" | sed 's/|reader.log//')"
done
check "the reader was left alone" "start $OLD_VERSION" "$(update_reader_events)"
check "nginx's log: no request" "" "$(update_requests)"
wine_end
