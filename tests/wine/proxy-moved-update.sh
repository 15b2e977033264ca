#!/bin/bash
# The same through squid, with every file moved to another name by a 301:
# each redirect is followed through squid as well.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/proxy_common"

proxy_whole_update moved
wine_end
