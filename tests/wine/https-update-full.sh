#!/bin/bash
# An updater built for an https update server checks and downloads over TLS:
# nginx refuses plain HTTP, serves TLS on 443 with a certificate from the
# test's CA, which Wine trusts as a system root, and the update installs.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/tls_common"

wine_map_update_host
tls_prepare
tls_install_https_updater
tls_serve_release
update_start_nginx "$(tls_listen server.pem) if (\$scheme = http) { return 403; }"
update_start_reader

update_run_in_background
must "the dialog did not open" driver wait "$UPDATE_DIALOG" 30000
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 60000
update_wait_run
check "the updater ended with exit code 0" "exit 0" "$UPDATE_RESULT"
tls_check_installed
# Core.bin comes whole with its probe; readme.txt is measured, then
# downloaded.
check "requests: the check, two probes, one download, all over TLS" \
    "$(update_expected_requests /down/update.asp?ver=$OLD_VERSION /down/Core.bin /down/readme.txt /down/readme.txt)" \
    "$(update_requests_in_any_order)"
driver post "Tolvane " quit
must "the new reader did not end" driver gone "Tolvane " 10000
wine_end
