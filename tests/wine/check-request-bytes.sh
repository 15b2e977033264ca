#!/bin/bash
# The exact bytes on the wire, recorded by a peer of our own: the check's
# request as WinInet under Wine sends it with the updater's five extra header
# lines, and the socket client's fixed request for a listed file, sent once
# to measure it and once to download it.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
host=$UPDATE_HOST
body=hello-from-the-recorder
printf 'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nConnection: close\r\n\r\ndone\r\n' \
    >"$TEST_DIR/reply-done"
printf 'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 17\r\nConnection: close\r\n\r\n2.2.0|one.txt,\r\n' \
    >"$TEST_DIR/reply-manifest"
printf 'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' ${#body} "$body" >"$TEST_DIR/reply-file"
update_start_recorder "$TEST_DIR/reply-done" "$TEST_DIR/reply-manifest" "$TEST_DIR/reply-file" "$TEST_DIR/reply-file"

# Up to date: one connection, the check.
update_run_in_background
must "no up-to-date message box" driver wait "Tolvane Update" 30000
driver box "Tolvane Update" 5000 >/dev/null
update_wait_run
check "the up-to-date run ended" "exit 0" "$UPDATE_RESULT"
check_request=$(update_recorded_request 1)
echo "check request: $check_request"
# The updater's five lines arrive in order, as given, except that WinInet
# puts its own "Accept: */*" in front of them and writes the caller's
# "Host:" line, which replaces its own, with a blank after the colon. It
# adds no User-Agent of its own (the caller's replaces it).
extra='Accept: */*\r\nConnection: Keep-Alive\r\nAccept-Encoding: gzip, deflate\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; Alexa Toolbar)\r\n'
check "the check request holds the first four extra lines in order" "yes" \
    "$([[ "$check_request" == *"$extra"* ]] && echo yes || echo no)"
check "the check request, whole" \
    "GET /down/update.asp?ver=$OLD_VERSION HTTP/1.1\\r\\nAccept: */*\\r\\n${extra}Host: $host\\r\\n\\r\\n" \
    "$check_request"

# A manifest listing one small file: the check, then the probe of that file,
# which brings its whole body, so it is not asked for again.
update_run_in_background
update_wait_run
check "the update ended" "exit 0" "$UPDATE_RESULT"
check "the second run's check is the same request" "$check_request" "$(update_recorded_request 2)"
file_request="GET /down/one.txt HTTP/1.1\\r\\nHost:$host\\r\\nAccept:*/*\\r\\nUser-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\\r\\nConnection:Keep-Alive\\r\\n\\r\\n"
check "connection 3, the probe" "$file_request" "$(update_recorded_request 3)"
check "three connections in all" "3" "$(wc -l <"$TEST_DIR/requests.txt")"
check "the file was installed with the served body" "$body" "$(cat "$INSTALL_DIR/one.txt" 2>/dev/null)"
sed 's/^/    recorded: /' "$TEST_DIR/requests.txt"
must "the reader was not started" driver wait "Tolvane " 20000
driver post "Tolvane " quit
wine_end
