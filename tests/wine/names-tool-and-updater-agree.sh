#!/bin/bash
# One table of names (tests/support/name_verdicts.txt) through the release
# tool and Update.exe, with the same verdict for every row: the tool
# publishes a tree holding the file, and Update.exe installs a manifest that
# lists its served name beside readme.txt; or the tool refuses the tree, and
# Update.exe fails that manifest with the failure box and exit code 1, asks
# for no file, changes nothing and starts the reader again. The published
# names are installed in one run, each refused one fails a run of its own.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
down=$TEST_DIR/www/down
gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK || wine_fail "cannot convert $1"; }

# The manifest is written as it is, not as a printf format: names hold "%".
set_reply() {
    { printf '2.2.0|readme.txt,'; printf '%s,' "$@"; printf '\r\n'; } >"$TEST_DIR/www/check.txt"
}

# The files of the installation with their digests, the reader's log left out.
inside_files() {
    (cd "$INSTALL_DIR" && find . -type f ! -name reader.log ! -name Update.log -exec md5sum {} + | sed 's|  \./| |' | LC_ALL=C sort -k2)
}

# tool_verdict <row> <path>: publishes a tree with readme.txt and the file;
# prints "ok" with the manifest's names, or "refused" when the tool names
# the file and fails.
tool_verdict() {
    local tree=$TEST_DIR/tree-$1 out=$TEST_DIR/release-$1
    mkdir -p "$tree/$(dirname "$2")"
    echo "readme" >"$tree/readme.txt"
    echo "row $1" >"$tree/$2"
    if "$TOLVANE_ROOT/tools/make-release" 2.2.0 "$tree" "$out" >"$TEST_DIR/tool-$1.out" 2>&1; then
        printf 'ok %s' "$(sed -n '1s/^[^|]*|//p' "$out/manifests/full.txt" | tr -d '\r' | iconv -f GBK -t UTF-8)"
    elif grep -qF -- "$2" "$TEST_DIR/tool-$1.out"; then
        echo refused
    else
        echo "failed without naming it: $(cat "$TEST_DIR/tool-$1.out")"
    fi
}

echo "old readme" >"$INSTALL_DIR/readme.txt"
update_serve readme.txt 2000
published=()
refused=()
row=0
while IFS=$'\t' read -r verdict path served; do
    [[ -z "$verdict" || "$verdict" == \#* ]] && continue
    row=$((row + 1))
    update_serve "$(gbk "$served")" 1500 "$row"
    if [ "$verdict" = ok ]; then
        expected="ok "
        listed=$(tool_verdict "$row" "$path")
        case ",${listed#ok }" in *",$served,"*) expected=$listed ;; esac
        check "tool: $path is published as $served" "$expected" "$listed"
        published+=("$path"$'\t'"$served")
    else
        check "tool: $path is refused" refused "$(tool_verdict "$row" "$path")"
        refused+=("$served")
    fi
done <"$TOLVANE_ROOT/tests/support/name_verdicts.txt"

echo "== the published names, in one update"
names=()
for entry in "${published[@]}"; do
    names+=("$(gbk "${entry#*$'\t'}")")
done
set_reply "${names[@]}"
update_start_reader
driver run 60000 "\"$INSTALL_WIN\\Update.exe\" $OLD_VERSION" >"$TEST_DIR/run.out" 2>&1
check "the update of the published names ended with exit code 0" "exit 0" "$(tr -d '\r' <"$TEST_DIR/run.out")"
check_same_bytes "readme.txt is installed" "$down/readme.txt" "$INSTALL_DIR/readme.txt"
for entry in "${published[@]}"; do
    check_same_bytes "updater: ${entry%%$'\t'*} is installed" "$down/$(gbk "${entry#*$'\t'}")" \
        "$INSTALL_DIR/${entry%%$'\t'*}"
done
must "the reader was not started again" driver wait "Tolvane " 20000
driver post "Tolvane " quit
must "the restarted reader did not end" driver gone "Tolvane " 10000

for served in "${refused[@]}"; do
    echo "== $served, listed after readme.txt"
    : >"$TEST_DIR/nginx/access.log"
    set_reply "$(gbk "$served")"
    inside_files >"$TEST_DIR/inside-before.txt"
    update_start_reader
    update_run_in_background
    check "updater: $served fails with the failure box" "升级失败，请检测网络后，重新升级..." \
        "$(driver_utf8 box "Update" 30000)"
    driver close "$UPDATE_DIALOG"
    must "$served: the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
    update_wait_run
    check "$served: exit code 1" "exit 1" "$UPDATE_RESULT"
    must "$served: the reader was not started again" driver wait "Tolvane " 20000
    driver post "Tolvane " quit
    must "$served: the restarted reader did not end" driver gone "Tolvane " 10000
    check "$served: only the check was asked for" "/down/update.asp?ver=$OLD_VERSION" "$(update_requests | paste -sd'|')"
    inside_files >"$TEST_DIR/inside-after.txt"
    check "$served: installed files that changed" "" \
        "$(LC_ALL=C comm -3 "$TEST_DIR/inside-before.txt" "$TEST_DIR/inside-after.txt" | paste -sd'|')"
done
wine_end
