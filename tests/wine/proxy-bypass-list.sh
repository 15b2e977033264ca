#!/bin/bash
# A proxy is set, but the update server's domain is on the bypass list as a
# "*." pattern and the file host it redirects to is a dotless name, bypassed
# by "<local>": every request goes direct, byte for byte as without a proxy,
# and squid sees none of them.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/proxy_common"

wine_map_update_host
host=$UPDATE_HOST
local_host=mirror
printf '%s %s\n' "$TEST_ADDR" "$local_host" >>"$TEST_DIR/hosts" || wine_fail "cannot name $local_host"
proxy_settings "$SQUID_ADDR:$SQUID_PORT" "*.${host#*.};<local>"
proxy_start_squid

body=hello-from-the-recorder
printf 'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 16\r\nConnection: close\r\n\r\n2.2.0|one.txt,\r\n' \
    >"$TEST_DIR/reply-manifest"
printf 'HTTP/1.1 301 Moved Permanently\r\nLocation: http://%s/down/one.txt\r\nContent-Length: 0\r\nConnection: close\r\n\r\n' \
    "$local_host" >"$TEST_DIR/reply-moved"
printf 'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' ${#body} "$body" >"$TEST_DIR/reply-file"
update_start_recorder "$TEST_DIR/reply-manifest" "$TEST_DIR/reply-moved" "$TEST_DIR/reply-file" \
    "$TEST_DIR/reply-moved" "$TEST_DIR/reply-file"
update_start_reader

update_run_in_background
update_wait_run
check "the update ended" "exit 0" "$UPDATE_RESULT"
check "connection 1, the check, went direct" "GET /down/update.asp?ver=$OLD_VERSION HTTP/1.1" \
    "$(update_recorded_request 1 | sed 's/\\r\\n.*//')"
request() {
    printf 'GET /down/one.txt HTTP/1.1\\r\\nHost:%s\\r\\nAccept:*/*\\r\\nUser-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\\r\\nConnection:Keep-Alive\\r\\n\\r\\n' "$1"
}
check "connection 2, the probe" "$(request "$host")" "$(update_recorded_request 2)"
# The probe of the dotless name brings the small file whole: no download.
check "connection 3, the probe of the dotless name" "$(request "$local_host")" "$(update_recorded_request 3)"
check "three connections in all" "3" "$(wc -l <"$TEST_DIR/requests.txt")"
check "the file was installed with the served body" "$body" "$(cat "$INSTALL_DIR/one.txt" 2>/dev/null)"
check "squid saw no request" "" "$(proxy_requests)"
sed 's/^/    recorded: /' "$TEST_DIR/requests.txt"
must "the reader was not started" driver wait "Tolvane " 20000
driver post "Tolvane " quit
wine_end
