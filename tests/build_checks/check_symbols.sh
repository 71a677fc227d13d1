#!/usr/bin/env bash
# Checks libfax.so as the dynamic linker sees it: its SONAME, and that it
# defines the interface in Fax/Fax.h and no other dynamic symbol (no test
# hooks, no C++ library instantiations).
#   check_symbols.sh NM READELF LIB              check the library
#   check_symbols.sh --self-test NM READELF LIB  prove the check catches faults
set -euo pipefail

readonly soname=libfax.so.2
readonly interface="GetRawStripData
GetTiffHeader
VXDLbuildDIBhead
VXDLclose_image
VXDLclose_keep
VXDLerror_string
VXDLescape
VXDLget_page
VXDLget_ver
VXDLimg_name
VXDLinit_image
VXDLopen
VXDLprint
VXDLread_rows
VXDLrender
VXDLset_ext
VXDLset_page
VXDLset_row
VXDLverify_img
WEP
fax_global_free
fax_global_handle
fax_global_lock
fax_global_size
fax_global_unlock
fax_page_damage"

# The names `nm -D --defined-only` lists on stdin, without symbol versions.
defined_names() { awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }' | sort; }

# Prints each fault; fails when there is one. $1: the nm listing, $2: the SONAME.
check() {
    local listing=$1 got_soname=$2 faults=0 extra missing
    fault() { echo "fault: $*"; faults=$((faults + 1)); }
    [ "$got_soname" = "$soname" ] || fault "SONAME is '$got_soname', not $soname"
    extra=$(comm -13 <(sort <<<"$interface") <(defined_names <<<"$listing"))
    missing=$(comm -23 <(sort <<<"$interface") <(defined_names <<<"$listing"))
    [ -z "$extra" ] || fault "exports more than the interface:" $extra
    [ -z "$missing" ] || fault "lacks" $missing
    [ $faults -eq 0 ]
}

# Each damage to a good listing must be caught.
self_test() {
    local good=$1 good_soname=$2 failures=0 name script
    if ! check "$good" "$good_soname" >/dev/null; then
        echo "self-test: the library's own listing does not pass"
        return 1
    fi
    while IFS='|' read -r name script; do
        if check "$(sed -E "$script" <<<"$good")" "$good_soname" >/dev/null; then
            echo "self-test: not caught: $name"
            failures=$((failures + 1))
        fi
    done <<'CASES'
a test hook|$a\0000000000006970 T fax_test_allocations
a libstdc++ instantiation|$a\0000000000006f40 W _ZNSt6vectorIjSaIjEE17_M_realloc_insertIJjEEEvN9__gnu_cxx17__normal_iteratorIPjS1_EEDpOT_
an internal function|$a\0000000000001000 T _ZN3fax9mem_allocEjNS_7SharingE
an entry point missing|/ VXDLread_rows$/d
a global memory function missing|/ fax_global_free$/d
CASES
    if check "$good" libfax.so >/dev/null; then
        echo "self-test: not caught: unversioned SONAME"
        failures=$((failures + 1))
    fi
    [ $failures -eq 0 ] && echo "self-test: all damage caught"
}

mode=check
if [ "${1:-}" = --self-test ]; then
    mode=self-test
    shift
fi
[ $# -eq 3 ] || { echo "usage: $0 [--self-test] NM READELF LIB" >&2; exit 2; }
listing=$("$1" -D --defined-only "$3")
got_soname=$("$2" -d "$3" | sed -nE 's/.*\(SONAME\).*\[(.*)\]/\1/p')
if [ $mode = self-test ]; then
    self_test "$listing" "$got_soname"
else
    check "$listing" "$got_soname" && echo "$(basename "$3"): SONAME $soname, the interface and nothing else"
fi
