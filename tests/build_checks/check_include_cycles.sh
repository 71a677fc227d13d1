#!/usr/bin/env bash
# Checks that the folders of a source tree depend one way: a file in folder A
# that includes "B/x.h" of the same tree makes A depend on B, and the
# folder graph must have no cycle (tsort finds one). Includes of files
# outside the tree (the module's Fax/Fax.h) are not edges.
#   check_include_cycles.sh ROOT         check the tree, print its folder edges
#   check_include_cycles.sh --self-test  prove the check catches a cycle
set -euo pipefail

# "from to" for each include that crosses folders inside $1.
folder_edges() {
    local root=$1 file from target
    (cd "$root" && find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort) | while read -r file; do
        from=$(dirname "$file")
        sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$root/$file" | while read -r target; do
            [ -f "$root/$target" ] || continue
            [ "$(dirname "$target")" = "$from" ] || echo "$from $(dirname "$target")"
        done
    done | sort -u
}

check() {
    local edges
    edges=$(folder_edges "$1")
    if ! out=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null) || [ -n "$out" ]; then
        echo "folder cycle in $1:" >&2
        printf '%s\n' "$out" >&2
        return 1
    fi
    printf '%s\n' "$edges"
}

self_test() {
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    mkdir -p "$tmp/a/b" "$tmp/c" "$tmp/d"
    echo '#include "c/y.h"' >"$tmp/a/b/x.h"
    echo '#include "d/z.h"' >"$tmp/c/y.h"
    echo '#include <d/z.h>
#include "Fax/Fax.h"' >"$tmp/d/z.h"
    check "$tmp" >/dev/null || { echo "self-test: a one-way tree was refused" >&2; return 1; }
    echo '#include "a/b/x.h"' >"$tmp/d/z.cpp"
    if check "$tmp" >/dev/null 2>&1; then
        echo "self-test: the cycle a/b -> c -> d -> a/b was not found" >&2
        return 1
    fi
    echo "self-test: the check finds a folder cycle"
}

if [ "${1:-}" = --self-test ]; then
    self_test
else
    check "${1:?usage: check_include_cycles.sh ROOT | --self-test}"
fi
