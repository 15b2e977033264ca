#!/bin/bash
# The server redirects every file under /down/ to https (as most sites do):
# the probes and downloads follow over TLS, verified against the system's
# roots, and the update installs.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/tls_common"

wine_map_update_host
tls_prepare
tls_serve_release
update_start_nginx "$(tls_listen server.pem) $(tls_redirect_downloads)"
update_start_reader

update_run_succeeds
tls_check_installed
# Core.bin comes whole with its probe; readme.txt is measured and then
# downloaded.
check "requests: each probe and download redirected once" "2 4" \
    "$(update_requests | grep -c '^/down/Core.bin$') $(update_requests | grep -c '^/down/readme.txt$')"
driver post "Tolvane " quit
must "the new reader did not end" driver gone "Tolvane " 10000
wine_end
