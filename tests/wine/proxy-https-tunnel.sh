#!/bin/bash
# The server moves every file to https, and only squid reaches it: each
# probe and the downloads ask squid for a CONNECT tunnel to port 443 and run
# TLS to the update server inside it, verified against the system's roots
# (the downloads keep theirs from one file to the next); the update installs
# and nginx sees every request coming from squid.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/tls_common"
. "$TOLVANE_ROOT/tests/wine/proxy_common"

proxy_update_host
tls_prepare
tls_serve_release
update_start_nginx "$(tls_listen server.pem) $(tls_redirect_downloads)"
proxy_settings "$SQUID_ADDR:$SQUID_PORT" '<local>'
proxy_start_squid
update_start_reader

update_run_succeeds
tls_check_installed
# Core.bin comes whole with its probe; readme.txt is measured, then
# downloaded: at most a tunnel for each, fewer where a kept one carries the
# next request.
tunnels=$(proxy_requests | grep -c "^200 $UPDATE_HOST:443\$")
check "squid's log: one to three tunnels for the files" "yes" "$([ "$tunnels" -ge 1 ] && [ "$tunnels" -le 3 ] && echo yes || echo "no: $tunnels")"
check "squid's log: each file asked for in plain HTTP first, and moved" "3" \
    "$(proxy_requests | grep -c "^301 http://$UPDATE_HOST/down/")"
check "squid's log: the check" "1" "$(proxy_requests | grep -c "^200 http://$UPDATE_HOST/down/update.asp?ver=$OLD_VERSION\$")"
check "nginx's log: every request came from squid" "$SQUID_ADDR" "$(proxy_server_clients)"
check "nginx's log: seven requests" "7" "$(update_requests | wc -l)"
driver post "Tolvane " quit
must "the new reader did not end" driver gone "Tolvane " 10000
wine_end
