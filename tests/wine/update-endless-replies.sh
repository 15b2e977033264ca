#!/bin/bash
# Replies that never end: a download without a length (chunked, no last
# chunk) whose probe announced 70000 bytes, then a check reply that keeps
# coming. The download fails as soon as it would grow past the probed size,
# the check at its deadline; each run shows the failure box and ends with
# exit code 1, nothing is installed, no staging file is larger than its
# bound, and the reader comes back.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
# A peer behind nginx: the first request for Core.bin (the probe) is
# answered with a length, every later one with chunks for ever; the check
# with an endless body.
# peer_start <port>: that peer on the port of $TEST_ADDR.
peer_start() {
    update_start_peer "$TEST_DIR/endless-$1.log" "$TEST_ADDR" "$1" <<'EOF_PEER'
probes = []
def serve(peer, request):
    try:
        if b"update.asp" in request:
            peer.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n")
            while True:
                peer.sendall(b"2.2.0|Core.bin,\r\n" * 64)
                time.sleep(0.1)
        elif not probes:
            probes.append(1)
            # Too long to come with the probe: the probe ends after the header.
            peer.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n" + b"c" * 70000)
        else:
            peer.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            while True:
                peer.sendall(b"400\r\n" + b"c" * 1024 + b"\r\n")
    except OSError:
        pass
    time.sleep(1)
EOF_PEER
}
peer_start 8080
update_serve readme.txt 100
update_reply '2.2.0|Core.bin,readme.txt,\r\n'
echo "old readme" >"$INSTALL_DIR/readme.txt"
tree=$(update_tree "$INSTALL_DIR")
update_start_nginx "location = /down/Core.bin {
        proxy_pass http://$TEST_ADDR:8080; proxy_buffering off; proxy_http_version 1.1;
    }"
update_start_reader

# refused_run <what> <bound in ms>: one run that must end in the failure
# box within the bound, closed by the user.
refused_run() {
    update_run_in_background
    must "$1: no failure box" driver wait "Update" "$2"
    check "$1: the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
    must "$1: the box did not close" driver gone "Update" 10000
    staged=$(stat -c %s "$INSTALL_DIR/Core.bin.upt" 2>/dev/null || echo 0)
    driver close "$UPDATE_DIALOG"
    must "$1: the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
    update_wait_run
    check "$1: the run ends with exit code 1" "exit 1" "$UPDATE_RESULT"
    check "$1: readme.txt is the old one" "old readme" "$(cat "$INSTALL_DIR/readme.txt")"
    check "$1: nothing is installed" "" "$(ls "$INSTALL_DIR/Bin" 2>/dev/null)"
}

refused_run "endless download" 60000
check "endless download: the staging file is no larger than the probed size" "yes" \
    "$([ "$staged" -le 70000 ] && echo yes || echo no)"
must "endless download: the reader was not started again" driver wait "Tolvane " 20000
update_wait_reader_lines 3
check "endless download: the reader was asked to quit, then started again" \
    "start $OLD_VERSION|quit $OLD_VERSION|start " "$(update_reader_events)"

# The peer alone answers on port 80 now, the check included.
rm -f "$INSTALL_DIR"/*.upt
kill "$(cat "$TEST_DIR/nginx/nginx.pid")" 2>/dev/null
for i in $(seq 50); do
    [ -f "$TEST_DIR/nginx/nginx.pid" ] || break
    sleep 0.1
done
peer_start 80
refused_run "endless check" 60000
check "endless check: no staging file" "" "$(update_staging_files "$INSTALL_DIR")"
check "endless check: the reader was left alone" "3" "$(reader_log | wc -l)"
driver post "Tolvane " quit
must "the reader did not end" driver gone "Tolvane " 10000
wine_end
