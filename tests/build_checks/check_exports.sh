#!/usr/bin/env bash
# Checks the linked fax.dll as the Windows loader sees it: the DLLs it
# imports, and its export table (ordinal base, slots, names at ordinals).
#   check_exports.sh OBJDUMP DLL              check the DLL
#   check_exports.sh --self-test OBJDUMP DLL  prove the check catches faults
set -euo pipefail

readonly allowed_imports="kernel32.dll user32.dll msvcrt.dll"
readonly ordinal_base=2
readonly slots=99
# Every export, "ordinal name"; every other slot stays empty.
readonly exports="2 VXDLset_ext
3 VXDLinit_image
4 VXDLclose_image
5 VXDLopen
6 VXDLclose_keep
7 VXDLread_rows
8 VXDLset_row
9 VXDLbuildDIBhead
11 VXDLprint
13 VXDLrender
14 VXDLerror_string
15 VXDLget_ver
16 VXDLimg_name
18 VXDLescape
20 VXDLset_page
21 VXDLget_page
22 VXDLverify_img
97 GetRawStripData
98 GetTiffHeader
100 WEP"

# The dump's sections, each on stdin.
imports() { awk '/DLL Name:/ { print tolower($3) }'; }
export_addresses() {
    awk '/^Export Address Table -- Ordinal Base/ { on = 1; next }
         on && /Export RVA/ { gsub(/[][+]/, " "); print $3; next }
         on && NF == 0 { exit }'
}
export_names() {
    awk -v base="$ordinal_base" '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
         on && /^[ \t]*\[/ { gsub(/[][]/, " "); print $1 + base, $2; next }
         on { exit }'
}

# Prints each fault of the dump on stdin; fails when there is one.
check_dump() {
    local dump faults=0 dll
    dump=$(cat)
    fault() { echo "fault: $*"; faults=$((faults + 1)); }

    for dll in $(imports <<<"$dump"); do
        [[ " $allowed_imports " == *" $dll "* ]] || fault "imports $dll"
    done
    grep -Eq '^Ordinal Base[[:space:]]+'"$ordinal_base"'$' <<<"$dump" ||
        fault "ordinal base is not $ordinal_base"
    grep -Eq '^[[:space:]]*Export Address Table[[:space:]]+0*'"$(printf '%x' $slots)"'$' <<<"$dump" ||
        fault "export address table does not have $slots slots"

    local want_ordinals got_ordinals want_names got_names
    want_ordinals=$(cut -d' ' -f1 <<<"$exports" | sort -n)
    got_ordinals=$(export_addresses <<<"$dump" | sort -n)
    [ "$want_ordinals" = "$got_ordinals" ] ||
        fault "used ordinals differ:" $(diff <(echo "$want_ordinals") <(echo "$got_ordinals") | grep '^[<>]')
    want_names=$(sort <<<"$exports")
    got_names=$(export_names <<<"$dump" | sort)
    [ "$want_names" = "$got_names" ] ||
        fault "names at ordinals differ:" $(diff <(echo "$want_names") <(echo "$got_names") | grep '^[<>]' | tr '\n' ' ')
    [ $faults -eq 0 ]
}

# Each damage to a good dump must be caught.
self_test() {
    local good=$1 failures=0 name script
    if ! check_dump <<<"$good" >/dev/null; then
        echo "self-test: the DLL's own dump does not pass"
        return 1
    fi
    while IFS='|' read -r name script; do
        if check_dump < <(sed -E "$script" <<<"$good") >/dev/null; then
            echo "self-test: not caught: $name"
            failures=$((failures + 1))
        fi
    done <<'CASES'
a runtime DLL imported|/DLL Name: KERNEL32/a\	DLL Name: libstdc++-6.dll
ordinal base 1|s/^(Ordinal Base[[:space:]]+)2$/\11/
one slot more|s/^([[:space:]]*Export Address Table[[:space:]]+)00000063$/\100000064/
an address in empty slot 10|/\+base\[   9\]/a\	[   8] +base[  10] 1000 Export RVA
an address missing|/\+base\[  22\]/d
a name at the wrong ordinal|s/\[   5\] VXDLread_rows/[   6] VXDLread_rows/
a name missing|/\] WEP$/d
an extra name|/\] WEP$/a\	[  97] DllMain
a decorated name|s/\] VXDLopen$/] VXDLopen@8/
CASES
    [ $failures -eq 0 ] && echo "self-test: all damage caught"
}

mode=check
if [ "${1:-}" = --self-test ]; then
    mode=self-test
    shift
fi
[ $# -eq 2 ] || { echo "usage: $0 [--self-test] OBJDUMP DLL" >&2; exit 2; }
dump=$("$1" -p "$2")
if [ $mode = self-test ]; then
    self_test "$dump"
else
    check_dump <<<"$dump" && echo "fax.dll: imports and exports as expected"
fi
