#!/usr/bin/env bash
# faxread.exe's memory under Wine by the Windows process counters, which
# PEAK_MEMORY.EXE reads: each run's peak working set (the one counter Wine
# keeps as a true peak) within start-up (faxread.exe --version's) plus
# 64 MiB for one job, four times that for -j 4 on four names of a file, and
# for --ocr plus what text recognition may take (256 MiB).
#   wine_peak_memory.sh CHECK FAXREAD.EXE PEAK_MEMORY.EXE WRITER.EXE SOURCE-DIR
# counters: the counters move: a run that touches 200 MiB reads about that
#   much more than one that touches none, and more than faxread.exe --version.
# catalogue: every hostile file (made by the test writer WRITER.EXE) but the
#   100,000-page chain through info, check --verify, convert to every format
#   (and with --square where a file has rows for it to repeat: elsewhere it
#   changes nothing), and --ocr to PDF, one job; check --verify and convert
#   --square to PNG, TIFF and PDF with -j 4 (PBM and BMP write their rows as
#   PNG does, a file a page).
# chain: the 100,000-page chain through info, check --verify, and convert to
#   TIFF and PDF, one job, all its pages: the outputs that hold something of
#   every page; the other formats, --ocr and -j 4 (but check, left out) on its
#   first and last two pages, which each job still walks the chain for.
# Each run's figures, and each command's worst, go to standard output.
set -euo pipefail
check=$1 exe=$2 peak_memory=$3 writer=$4 src=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mib=$((1 << 20))
budget=$((64 * mib)) recognition=$((256 * mib))
declare -A worst worst_file

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

in_mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }

# One run of a program under peak_memory: sets status, peak (the peak
# working set) and private (the highest private bytes sampled).
measure() {
    local line
    line=$(timeout 300 "$src/tools/wine-exec" "$peak_memory" "$@" </dev/null 2>said.txt | tr -d '\r') ||
        fail "peak_memory exited $?: $(head -c 500 said.txt)"
    local _ samples
    read -r _ status _ peak _ private _ samples <<<"$line"
    [[ "$status" =~ ^[0-9]+$ && "$peak" =~ ^[0-9]+$ && "$private" =~ ^[0-9]+$ ]] || fail "peak_memory said: $line"
}

start_up() {
    measure "$exe" --version
    [ "$status" -eq 0 ] || fail "faxread.exe --version exited $status: $(head -c 500 said.txt)"
    # Zeros would pass every bound.
    [ "$peak" -gt $((4 * mib)) ] || fail "faxread.exe --version: a peak working set of $peak bytes"
    start=$peak
    echo "start-up: peak working set $(in_mib "$start"), private $(in_mib "$private")"
}

# bounded LABEL NAME ALLOWANCE EXPECTED-STATUSES ARGUMENT...: one run of
# faxread.exe, its exit status among those expected and its peak within
# start-up plus ALLOWANCE; the worst above start-up is kept per LABEL.
bounded() {
    local label=$1 name=$2 allowance=$3 statuses=$4
    shift 4
    rm -rf out
    local began=$EPOCHREALTIME
    measure "$exe" "$@"
    local seconds
    seconds=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
    [[ " $statuses " == *" $status "* ]] || fail "$name: faxread $* exited $status: $(head -c 500 said.txt)"
    local above=$((peak - start))
    echo "$(in_mib "$above") above start-up (private $(in_mib "$private")), ${seconds} s: faxread $*"
    [ "$peak" -le $((start + allowance)) ] ||
        fail "$name: faxread $* peaked at $(in_mib "$above") above start-up, more than $(in_mib "$allowance")"
    if [ -z "${worst[$label]:-}" ] || [ "$above" -gt "${worst[$label]}" ]; then
        worst[$label]=$above
        worst_file[$label]=$name
    fi
}

worst_figures() {
    echo "worst peak working set above start-up ($(in_mib "$start")), by command:"
    local label
    for label in "${!worst[@]}"; do echo "  $label: $(in_mib "${worst[$label]}") (${worst_file[$label]})"; done | sort
}

# A file that converts writes something; one faxread refuses says why.
converted() {
    local name=$1
    if [ "$status" -eq 0 ]; then
        [ -n "$(ls -A out 2>/dev/null)" ] || fail "$name: convert wrote nothing"
    else
        grep -qF 'is more than faxread takes on' said.txt || fail "$name: convert said $(head -c 500 said.txt)"
    fi
}

# How a file converts: huge-row-header is refused (exit 1) for its size.
convert_statuses() { [ "$1" = huge-row-header ] && echo 1 || echo 0; }

# Whether info (in said.txt) gives a page rows at least 1.5 times further
# apart than its columns, which --square repeats; other pages it leaves be.
rows_repeated() {
    grep -oE '[0-9.]+ x [0-9.]+ dpi' said.txt | awk '$3 > 0 && $1 >= 1.5 * $3 { found = 1 } END { exit !found }'
}

# one_job NAME SQUARE PAGE-OPTION...: convert to every format, with and
# (where SQUARE is yes) without --square, and --ocr to PDF.
one_job() {
    local name=$1 squares=("") pages=("${@:3}") ok format square
    [ "$2" = no ] || squares+=(--square)
    ok=$(convert_statuses "$name")
    for format in png pbm bmp tiff pdf; do
        for square in "${squares[@]}"; do
            bounded "convert $format${square:+ $square}" "$name" "$budget" "$ok" \
                convert -q -j 1 $square "${pages[@]}" -d out --format "$format" "$name.fax"
            converted "$name"
        done
    done
    bounded "convert --ocr pdf" "$name" $((budget + recognition)) "$ok" \
        convert -q -j 1 --ocr "${pages[@]}" -d out --format pdf "$name.fax"
    converted "$name"
}

# four_jobs NAME CHECK PAGE-OPTION...: on four names of the file, check
# --verify (where CHECK is yes) and convert --square to PNG, TIFF and PDF.
four_jobs() {
    local name=$1 pages=("${@:3}") ok format copies=() i
    ok=$(convert_statuses "$name")
    for i in 1 2 3 4; do
        ln "$name.fax" "$name-$i.fax"
        copies+=("$name-$i.fax")
    done
    [ "$2" = no ] || bounded "-j 4 check --verify" "$name" $((4 * budget)) "0 1" check --verify -j 4 "${copies[@]}"
    for format in png tiff pdf; do
        bounded "-j 4 convert $format --square" "$name" $((4 * budget)) "$ok" \
            convert -q -j 4 --square "${pages[@]}" -d out --format "$format" "${copies[@]}"
        converted "$name"
    done
    rm -f "${copies[@]}"
}

write_hostile() {
    "$src/tools/wine-exec" "$writer" "$1" "$1.fax" </dev/null || fail "$1: the writer exited $?"
}

counters() {
    measure "$peak_memory" --allocate 0
    local none=$peak
    measure "$peak_memory" --allocate 200
    local touched=$peak
    measure "$exe" --version
    echo "peak working set: $(in_mib "$none") touching nothing, $(in_mib "$touched") touching 200 MiB," \
        "$(in_mib "$peak") for faxread.exe --version"
    # Within a few pages: the two runs differ a little in all else.
    [ "$touched" -ge $((none + 190 * mib)) ] || fail "touching 200 MiB read $(in_mib $((touched - none))) more"
    [ "$touched" -gt "$peak" ] || fail "touching 200 MiB read no more than faxread.exe --version"
}

catalogue() {
    local names name count=0 square repeated=0
    names=$("$src/tools/wine-exec" "$writer" --list </dev/null | tr -d '\r') || fail "the writer exited $?"
    start_up
    for name in $names; do
        [ "$name" != empty-directory-chain ] || continue
        write_hostile "$name"
        bounded info "$name" "$budget" 0 info "$name.fax"
        square=no
        if rows_repeated; then
            square=yes
            repeated=$((repeated + 1))
        fi
        bounded "check --verify" "$name" "$budget" "0 1" check --verify -j 1 "$name.fax"
        one_job "$name" "$square"
        four_jobs "$name" yes
        rm -f "$name.fax"*
        count=$((count + 1))
    done
    [ "$count" -ge 9 ] || fail "only $count hostile files"
    [ "$repeated" -ge 1 ] || fail "no hostile file has rows for --square to repeat"
    worst_figures
}

# Four jobs walking the chain together take Wine 15 s (one takes 1.3 s):
# -j 4 check is left out, and convert -j 4 still walks all four on open.
chain() {
    local name=empty-directory-chain ends=(--pages 1,99999-100000) square=no
    start_up
    write_hostile "$name"
    bounded info "$name" "$budget" 0 info "$name.fax"
    grep -qF "$name.fax: fax file, 100000 pages" said.txt || fail "info said $(head -c 500 said.txt)"
    ! rows_repeated || square=yes
    bounded "check --verify" "$name" "$budget" 1 check --verify -j 1 "$name.fax"
    local format
    for format in tiff pdf; do
        bounded "convert $format (all pages)" "$name" "$budget" 0 convert -q -j 1 -d out --format "$format" "$name.fax"
        converted "$name"
    done
    one_job "$name" "$square" "${ends[@]}"
    four_jobs "$name" no "${ends[@]}"
    worst_figures
}

"$check"
