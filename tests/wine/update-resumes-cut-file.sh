#!/bin/bash
# A download cut part-way through is resumed: nginx serves the release behind
# a relay that cuts the connection of the file's download after 100000 bytes;
# Update.exe asks for the rest with Range and If-Range on a new connection,
# nginx answers 206, the file is installed whole, the run ends with exit code
# 0 and leaves neither staging file nor resume record.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
down=$TEST_DIR/www/down
update_serve big.dat 300000
update_reply '2.2.0|big.dat,\r\n'

# The update host's name now leads to the relay; the relay reaches nginx.
relay=$(wine_address_for "$TEST_NAME relay")
printf '127.0.0.1 localhost\n%s %s\n' "$relay" "$UPDATE_HOST" >"$TEST_DIR/hosts"
# The first two requests for big.dat (the probe, then the download) pass
# 100000 bytes of the reply at most; every other request passes whole.
update_start_peer "$TEST_DIR/relay.log" "$relay" 80 "$TEST_ADDR" <<'EOF_PEER'
lock = threading.Lock()
seen = [0]
def serve(peer, request):
    limit = None
    if b' /down/big.dat ' in request:
        with lock:
            seen[0] += 1
            if seen[0] <= 2:
                limit = 100000
    print('request', request.split(b'\r\n\r\n')[0].replace(b'\r\n', b' | ').decode(), flush=True)
    upstream = socket.create_connection((sys.argv[3], 80))
    upstream.sendall(request)
    passed = 0
    while limit is None or passed < limit:
        data = upstream.recv(16384 if limit is None else min(16384, limit - passed))
        if not data:
            break
        peer.sendall(data)
        passed += len(data)
    upstream.close()
    peer.close()
EOF_PEER

update_run_in_background
update_wait_run
check "the updater ended with exit code 0" "exit 0" "$UPDATE_RESULT"
check_same_bytes "big.dat is installed whole" "$down/big.dat" "$INSTALL_DIR/big.dat"
check "nginx's answers for big.dat: the probe, the cut download, the rest" "200 200 206" \
    "$(sed -n 's/^[^"]*"GET \/down\/big.dat HTTP[^"]*" \([0-9]*\) .*/\1/p' "$TEST_DIR/nginx/access.log" | paste -sd' ')"
check "the resume asks from the first byte missing, for the same file" "1" \
    "$(grep -c 'Range:bytes=[0-9]*- | If-Range:"' "$TEST_DIR/relay.log")"
check "no staging file or resume record is left" "" \
    "$(cd "$INSTALL_DIR" && find . -name '*.upt' -o -name '*.upr' | paste -sd'|')"
wine_end
