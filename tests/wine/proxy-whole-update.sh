#!/bin/bash
# A whole update on a network where only squid reaches the update server,
# with the proxy set in the prefix's Internet Settings: the check, a probe
# and a download of each file all go through squid, nginx sees every
# request coming from squid, and the release is installed.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/proxy_common"

proxy_whole_update
wine_end
