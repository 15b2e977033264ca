#!/bin/bash
# Update.exe, unsigned and signed, from 2.1.0 to 2.2.0 as tools/make-release
# made them, with deltas: 2.2.0 changes 64 KiB in the middle of a 4 MiB
# Plus\Data. Where the installed file is the delta's base, only the delta is
# fetched and Plus\Data is made from it byte for byte; where the person
# edited it, or the served delta is damaged or not the one the release
# lists, the whole file is fetched in the same run. Every run installs
# 2.2.0 wholly and leaves no delta or staging file.
. "$(dirname "$0")/../../scripts/wine-env"
. "$(dirname "$0")/signed_common"
signed_prepare
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host

for version in 2.1.0 2.2.0; do
    tree=$TEST_DIR/tree-$version
    mkdir -p "$tree/Plus" || wine_fail "cannot create the release trees"
    { cat "$WIN32_BUILD/tests/reader/Quillo.exe"; [ $version = 2.1.0 ] || printf 'tolvane %s build\n' $version; } \
        >"$tree/Quillo.exe"
    printf '[Info]\r\nVer=%s\r\n' $version >"$tree/Config.ini"
done
head -c 4194304 /dev/urandom >"$TEST_DIR/tree-2.1.0/Plus/Data"
cp "$TEST_DIR/tree-2.1.0/Plus/Data" "$TEST_DIR/tree-2.2.0/Plus/Data"
head -c 65536 /dev/urandom | dd of="$TEST_DIR/tree-2.2.0/Plus/Data" bs=65536 seek=32 conv=notrunc status=none
tool=$TOLVANE_ROOT/tools/make-release
for form in unsigned signed; do
    sign=()
    [ $form = unsigned ] || sign=(--sign "$SIGN_KEY")
    "$tool" "${sign[@]}" 2.1.0 "$TEST_DIR/tree-2.1.0" "$TEST_DIR/$form-2.1.0" >/dev/null &&
        "$tool" "${sign[@]}" --previous "$TEST_DIR/$form-2.1.0" 2.2.0 "$TEST_DIR/tree-2.2.0" \
            "$TEST_DIR/$form-2.2.0" >/dev/null || wine_fail "tools/make-release failed"
done
# The delta that 2.2.0 offers 2.1.0 for Plus\Data, by its name under down/.
data_delta=$(signed_delta "$TEST_DIR/unsigned-2.2.0" 2.1.0 Data.plus.txt)
[ -n "$data_delta" ] || wine_fail "2.2.0 offers 2.1.0 no delta for Plus\\Data"

# updates <what> <form> <release>: one whole run of the form's updater from
# the installation as it stands against the release; then the requests for
# Plus\Data or its delta in $FETCHED, in the order served.
updates() {
    local what=$1 tree=$TEST_DIR/tree-2.2.0 file
    rm -f "$INSTALL_DIR/reader.log"
    signed_use_updater "$2"
    signed_start_nginx "$3"
    update_start_reader
    update_run_succeeds "$what"
    for file in Quillo.exe Config.ini Plus/Data; do
        check_same_bytes "$what: $file" "$tree/$file" "$INSTALL_DIR/$file"
    done
    check "$what: no delta, staging file or resume record is left" "" \
        "$(cd "$INSTALL_DIR" && find . -name '*.up[tdr]' | paste -sd'|')"
    must "$what: the new reader was not started" driver wait "Tolvane " 20000
    update_wait_reader_lines 3
    driver post "Tolvane " quit
    driver gone "Tolvane " 10000 >/dev/null 2>&1
    FETCHED=$(update_requests | grep -E "Data" | paste -sd' ')
}

for form in unsigned signed; do
    signed_install 2.1.0
    updates "$form, from the delta" $form "$TEST_DIR/$form-2.2.0"
    check "$form, from the delta: Plus\\Data's delta is fetched, not the file" "/down/$data_delta" "$FETCHED"
    sent=$(awk -v d="/down/$data_delta" '$7 == d { print $10 }' "$TEST_DIR/nginx/access.log")
    check "$form, from the delta: nginx sent the delta's bytes, less than a quarter of the file" yes \
        "$([ -n "$sent" ] && [ "$sent" -lt 1048576 ] && echo yes)"

    signed_install 2.1.0
    printf 'my notes' | dd of="$INSTALL_DIR/Plus/Data" bs=1 seek=100 conv=notrunc status=none
    updates "$form, Plus\\Data edited" $form "$TEST_DIR/$form-2.2.0"
    check "$form, Plus\\Data edited: the whole file is fetched, no delta" "/down/Data.plus.txt" "$FETCHED"
done

# A byte of the served delta changed: it no longer has its listed digest.
signed_copy_release damaged unsigned-2.2.0
signed_spoil "$TEST_DIR/damaged/down/$data_delta"
signed_install 2.1.0
updates "unsigned, a damaged delta" unsigned "$TEST_DIR/damaged"
check "unsigned, a damaged delta: the delta, then the whole file" "/down/$data_delta /down/Data.plus.txt" "$FETCHED"

# Another sound delta from the same base to the same bytes, with checksums:
# not the one whose digest the release signed.
signed_copy_release swapped signed-2.2.0
xdelta3 -e -f -S none -A -B 4194304 -s "$TEST_DIR/tree-2.1.0/Plus/Data" "$TEST_DIR/tree-2.2.0/Plus/Data" \
    "$TEST_DIR/swapped/down/$data_delta" || wine_fail "xdelta3 failed"
signed_install 2.1.0
updates "signed, a delta that is not the signed one" signed "$TEST_DIR/swapped"
check "signed, a delta that is not the signed one: the delta, then the whole file" \
    "/down/$data_delta /down/Data.plus.txt" "$FETCHED"
wine_end
