#!/bin/bash
# The exact bytes that reach a proxy, recorded by a peer of our own that the
# prefix's Internet Settings name as the proxy: the probe and the download
# ask for the whole URL in the request line, and every header line is the
# one sent without a proxy, Host included.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/proxy_common"

proxy_update_host
host=$UPDATE_HOST
proxy_settings "$TEST_ADDR:80"
body=hello-from-the-recorder
printf 'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 16\r\nConnection: close\r\n\r\n2.2.0|one.txt,\r\n' \
    >"$TEST_DIR/reply-manifest"
printf 'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' ${#body} "$body" >"$TEST_DIR/reply-file"
update_start_recorder "$TEST_DIR/reply-manifest" "$TEST_DIR/reply-file" "$TEST_DIR/reply-file"
update_start_reader

update_run_in_background
update_wait_run
check "the update ended" "exit 0" "$UPDATE_RESULT"
check "connection 1, the check, asked the proxy" "GET http://$host" \
    "$(update_recorded_request 1 | cut -c1-$((11 + ${#host})))"
file_request="GET http://$host/down/one.txt HTTP/1.1\\r\\nHost:$host\\r\\nAccept:*/*\\r\\nUser-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\\r\\nConnection:Keep-Alive\\r\\n\\r\\n"
# The probe brings the small file whole: no download follows.
check "connection 2, the probe" "$file_request" "$(update_recorded_request 2)"
check "two connections in all" "2" "$(wc -l <"$TEST_DIR/requests.txt")"
check "the file was installed with the served body" "$body" "$(cat "$INSTALL_DIR/one.txt" 2>/dev/null)"
sed 's/^/    recorded: /' "$TEST_DIR/requests.txt"
must "the reader was not started" driver wait "Tolvane " 20000
driver post "Tolvane " quit
wine_end
