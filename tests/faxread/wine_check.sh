#!/usr/bin/env bash
# faxread.exe with fax.dll under Wine: a check of the Windows build that
# native tools judge.
#   wine_check.sh CHECK FAXREAD.EXE SOURCE-DIR WRITER.EXE
# bmp_matches_libtiff: every page of the bundled sample as BMP has the pixels
#   that libtiff decodes (tifftopnm) from the same file with its TIFF marker.
# linux_formats_refused: asking for PNG or PDF, or for text recognition, says
#   that this build lacks it, fails, and writes nothing.
# far_page_links: a sparse file whose pages lie at 2 GiB and near 4 GiB (made
#   by the test writer WRITER.EXE) gives all its pages with their pixels.
# hostile_files: each hostile file is told about,
#   audited (check: exit 0 or 1) and converted (or refused with its cause),
#   under a generous hang guard.
# japanese_file_names: a file and a folder named outside any ANSI code page
#   are read, converted, checked and named in the output as they are; a tree
#   of them is walked, checked and mirrored.
# check_finds_faults: check finds a looping chain and a Group 3 2-D page
#   (which this build cannot decode), exits 1, and refuses --verify, which
#   needs libtiff.
# archive_tree: a folder tree with the same names in two folders converts in
#   one call into the mirrored tree, with libtiff's pixels, a file of another
#   kind skipped, and a manifest whose SHA-256 sums match the files.
# group4_refused: a Group 4 page, which this build cannot decode without
#   libtiff, fails with a message naming its coding and writes nothing.
set -euo pipefail
check=$1 exe=$2 src=$3 writer=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src/samples/letter.fax" "$work/letter.fax"
cd "$work"

faxread() { "$src/tools/wine-exec" "$exe" "$@" </dev/null; }
write_hostile_file() { "$src/tools/wine-exec" "$writer" "$@" </dev/null; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

bmp_matches_libtiff() {
    mkdir out pages
    faxread convert letter.fax --all -o out/letter.bmp >listed.txt || fail "convert exited $?"
    { printf 'II'; tail -c +3 letter.fax; } >letter.tif
    tiffsplit letter.tif pages/page-
    local count=0
    for tif in pages/page-*.tif; do
        count=$((count + 1))
        local bmp=out/letter-p$count.bmp
        [ -f "$bmp" ] || fail "no $bmp"
        tifftopnm "$tif" 2>/dev/null | pnmtopnm >expected.pbm
        bmptopnm "$bmp" 2>/dev/null | pnmtopnm >actual.pbm
        cmp -s expected.pbm actual.pbm || fail "page $count: pixels differ from libtiff's"
    done
    [ "$count" -ge 2 ] || fail "the sample has $count pages"
    [ "$(ls out | wc -l)" -eq "$count" ] || fail "unexpected files: $(ls out)"
    grep -q 'letter-p1.bmp' listed.txt || fail "written files not listed: $(cat listed.txt)"
    echo "$count pages equal"
}

refused() {
    local out=$1 message=$2 status=0
    faxread convert letter.fax -o "$out" "${@:3}" 2>err.txt || status=$?
    [ "$status" -ne 0 ] || fail "$out: exit status 0"
    grep -qF "$message" err.txt || fail "$out: said: $(cat err.txt)"
    [ "$(ls -A | sort | tr '\n' ' ')" = "err.txt letter.fax " ] || fail "$out: left behind: $(ls -A)"
    rm err.txt
}

linux_formats_refused() {
    refused page.png 'PNG output is not available in this build; use .bmp or .pbm'
    refused page.pdf 'PDF output needs the Linux build; use .bmp or .pbm'
    refused page.bmp 'text recognition (--ocr) needs the Linux build' --ocr
    echo "refused as expected"
}

far_page_links() {
    write_hostile_file far-page-links far.fax || fail "the writer exited $?"
    faxread info far.fax >info.txt || fail "info exited $?: $(cat info.txt)"
    grep -qF 'far.fax: fax file, 3 pages' info.txt || fail "info said: $(cat info.txt)"
    # check walks the chain itself: a link it cannot follow would be a break.
    faxread check far.fax >check.txt || fail "check exited $?: $(cat check.txt)"
    mkdir out
    faxread convert far.fax --all -o out/far.pbm >/dev/null || fail "convert exited $?"
    for page in 1 2 3; do
        pnmtopnm <far.fax-p$page.expected.pbm >expected.pbm
        pnmtopnm <out/far-p$page.pbm >actual.pbm || fail "no page $page"
        cmp -s expected.pbm actual.pbm || fail "page $page: pixels differ"
    done
    # The last page's link led back to the first: check must follow the
    # chain past 2 GiB to see the loop.
    cp --sparse=always far.fax loop.fax
    python3 - loop.fax <<'PY' || fail "could not plant the loop"
import struct, sys
with open(sys.argv[1], "r+b") as f:
    first = link = struct.unpack("<I", (f.seek(4), f.read(4))[1])[0]
    while link:
        f.seek(link)
        at = link + 2 + 12 * struct.unpack("<H", f.read(2))[0]
        link = struct.unpack("<I", (f.seek(at), f.read(4))[1])[0]
    f.seek(at)
    f.write(struct.pack("<I", first))
PY
    if faxread check loop.fax >check.txt; then fail "check found no loop: $(cat check.txt)"; fi
    grep -qF 'the page chain loops' check.txt || fail "check said: $(cat check.txt)"
    echo "3 far pages equal, the far loop found"
}

japanese_file_names() {
    # Wine takes Unix file names in the locale's character set.
    export LC_ALL=C.UTF-8
    local folder=受信 name=請求書
    mkdir "$folder"
    cp letter.fax "$folder/$name.fax"
    faxread info "$folder/$name.fax" >info.txt || fail "info exited $?"
    grep -qF "$folder/$name.fax: fax file" info.txt || fail "info said: $(cat info.txt)"
    faxread convert "$folder/$name.fax" --page 1 -o "$folder/$name.bmp" >listed.txt || fail "convert exited $?"
    # The one page asked for is written under -o's name exactly.
    [ -f "$folder/$name.bmp" ] || fail "no $folder/$name.bmp: $(ls -A "$folder")"
    tr -d "\r" <listed.txt | grep -qxF "$folder/$name.bmp" || fail "listed: $(cat listed.txt)"
    faxread check "$folder/$name.fax" >checked.txt || fail "check exited $?: $(cat checked.txt)"
    grep -qF "$folder/$name.fax: clean, 3 pages" checked.txt || fail "check said: $(cat checked.txt)"
    { printf 'II'; tail -c +3 letter.fax; } >letter.tif
    tifftopnm letter.tif 2>/dev/null | pnmtopnm >all.pbm
    pnmsplit all.pbm 'page-%d.pbm' 2>/dev/null
    bmptopnm "$folder/$name.bmp" 2>/dev/null | pnmtopnm >actual.pbm
    cmp -s page-0.pbm actual.pbm || fail "page 1: pixels differ from libtiff's"
    [ "$(ls -A "$folder" | sort | tr '\n' ' ')" = "$name.bmp $name.fax " ] || fail "left behind: $(ls -A "$folder")"
    # A tree of such names is walked, checked and mirrored.
    rm "$folder/$name.bmp"
    local month=十二月
    mkdir "$folder/$month"
    cp letter.fax "$folder/$month/$name.fax"
    faxread check "$folder" >checked.txt || fail "check of the tree exited $?: $(cat checked.txt)"
    tr -d '\r' <checked.txt | tr '\\' / >report.txt
    grep -qxF "$folder/$month/$name.fax: clean, 3 pages" report.txt || fail "check said: $(cat report.txt)"
    grep -qxF '2 files checked: 2 clean, 0 with problems' report.txt ||
        fail "check said: $(cat report.txt)"
    faxread convert "$folder" -d 出力 --format bmp >/dev/null 2>convert.txt || fail "convert of the tree exited $?: $(cat convert.txt)"
    bmptopnm "出力/$month/$name-p1.bmp" 2>/dev/null | pnmtopnm >actual.pbm || fail "not mirrored: $(find 出力)"
    cmp -s page-0.pbm actual.pbm || fail "page 1 in the tree: pixels differ from libtiff's"
    echo "read and written under their own names"
}

# A Group 4 page: this build has no libtiff to decode it, so it fails with a
# message that names its coding, and writes nothing.
group4_refused() {
    { printf 'II'; tail -c +3 letter.fax; } >letter.tif
    tiffcp -c g4 letter.tif g4.tif
    { printf 'FF'; tail -c +3 g4.tif; } >g4.fax
    local status=0
    faxread convert g4.fax -o g4.bmp 2>err.txt || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status"
    grep -qF 'g4.fax: page 1: Group 4 coding, which this build cannot decode (it has no libtiff)' err.txt ||
        fail "said: $(cat err.txt)"
    [ -z "$(ls -A | grep -v -e '^letter' -e '^g4\.' -e '^err.txt$')" ] || fail "left behind: $(ls -A)"
    [ ! -e g4.bmp ] && [ ! -e g4-p1.bmp ] || fail "wrote an image"
    echo "refused as expected"
}

check_finds_faults() {
    # The third page's next link leads back to the second page's directory;
    # the first page says it is Group 3 2-D.
    python3 - letter.fax loop.fax two-d.fax <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
def u16(at): return struct.unpack_from('<H', data, at)[0]
def u32(at): return struct.unpack_from('<I', data, at)[0]
dirs, d = [], u32(4)
while d:
    dirs.append(d)
    d = u32(d + 2 + 12 * u16(d))
loop = bytearray(data)
struct.pack_into('<I', loop, dirs[2] + 2 + 12 * u16(dirs[2]), dirs[1])
open(sys.argv[2], 'wb').write(loop)
two_d = bytearray(data)
for i in range(u16(dirs[0])):
    entry = dirs[0] + 2 + 12 * i
    if u16(entry) == 292:
        struct.pack_into('<I', two_d, entry + 8, 1)
open(sys.argv[3], 'wb').write(two_d)
PY
    local status=0
    faxread check letter.fax loop.fax two-d.fax >checked.txt || status=$?
    tr -d '\r' <checked.txt >report.txt
    [ "$status" -eq 1 ] || fail "check exited $status: $(cat report.txt)"
    grep -qxF 'letter.fax: clean, 3 pages' report.txt || fail "check said: $(cat report.txt)"
    grep -qF '  the page chain loops: the link after page 3 leads back to page 2' report.txt ||
        fail "no loop in: $(cat report.txt)"
    grep -qF '  page 1: Group 3 2-D coding, which this build cannot decode' report.txt ||
        fail "no 2-D page in: $(cat report.txt)"
    grep -qxF '3 files checked: 1 clean, 2 with problems' report.txt || fail "summary: $(cat report.txt)"
    status=0
    faxread check --verify letter.fax >/dev/null 2>err.txt || status=$?
    [ "$status" -eq 2 ] || fail "check --verify exited $status"
    grep -qF 'which this build does not have' err.txt || fail "said: $(cat err.txt)"
    echo "faults found"
}

# PBM pages (this build writes no TIFF); of the chain's 100,000 pages the
# first, which this build cannot decode (the chain's pages are uncoded), and
# the last two.
hostile_convert() {
    local name=$1 pages=() refusal= status=0
    case $name in
    huge-row-header) refusal='page 1: 65535 x 65535 pixels is more than faxread takes on' ;;
    huge-bare-page) refusal='page 1: none coding, which this build cannot decode (it has no libtiff)' ;;
    empty-directory-chain)
        pages=(--pages 1,99999-100000)
        refusal='page 1: none coding, which this build cannot decode (it has no libtiff)'
        ;;
    esac
    timeout 120 "$src/tools/wine-exec" "$exe" convert "$name.fax" -d out --format pbm "${pages[@]}" </dev/null \
        >/dev/null 2>err.txt || status=$?
    if [ -n "$refusal" ]; then
        [ "$status" -eq 1 ] || fail "$name: convert exited $status"
        tr -d '\r' <err.txt | grep -qF "$name.fax: $refusal" || fail "$name: convert said $(head -c 500 err.txt)"
    else
        [ "$status" -eq 0 ] || fail "$name: convert exited $status: $(head -c 500 err.txt)"
        [ -n "$(ls out)" ] || fail "$name: convert wrote nothing"
    fi
    rm -f err.txt
}

hostile_files() {
    local names
    names=$(write_hostile_file --list | tr -d '\r') || fail "the writer exited $?"
    for name in $names; do
        write_hostile_file "$name" "$name.fax" || fail "$name: the writer exited $?"
        timeout 120 "$src/tools/wine-exec" "$exe" info "$name.fax" </dev/null >info.txt || fail "$name: info exited $?"
        grep -qF "$name.fax: fax file, " info.txt || fail "$name: info said $(cat info.txt)"
        local status=0
        timeout 120 "$src/tools/wine-exec" "$exe" check "$name.fax" </dev/null >/dev/null || status=$?
        [ "$status" -le 1 ] || fail "$name: check exited $status"
        hostile_convert "$name"
        rm -rf "$name.fax" out
    done
    echo "$(echo $names | wc -w) hostile files done"
}

archive_tree() {
    mkdir -p tree/2026-01 tree/2026-02 pages
    cp letter.fax tree/2026-01/fax0001.fax
    cp letter.fax tree/2026-02/fax0001.fax
    printf '%%PDF-1.4\n' >tree/2026-01/cover.pdf
    faxread convert tree -d out --format bmp --report report.jsonl >listed.txt 2>err.txt ||
        fail "convert exited $?: $(cat err.txt)"
    tr -d '\r' <err.txt | grep -qxF '3 files, 6 pages converted, 0 with warnings, 0 failed, 1 of other kinds skipped' ||
        fail "summary: $(cat err.txt)"
    # Paths with one kind of separator: Windows' own where none was typed,
    # else the typed one.
    ! grep -q '/' listed.txt || fail "two kinds of separator: $(cat listed.txt)"
    faxread convert tree/ -d slashed/ --format bmp --report slashed.jsonl >listed.txt 2>err.txt ||
        fail "convert exited $?: $(cat err.txt)"
    tr -d '\r' <listed.txt | grep -qxF 'slashed/2026-01/fax0001-p1.bmp' || fail "listed: $(cat listed.txt)"
    ! grep -qF '\' listed.txt slashed.jsonl || fail "two kinds of separator: $(cat listed.txt slashed.jsonl)"
    rm -r slashed
    { printf 'II'; tail -c +3 letter.fax; } >letter.tif
    tiffsplit letter.tif pages/page-
    local month p=0 tif
    for month in 2026-01 2026-02; do
        p=0
        for tif in pages/page-*.tif; do
            p=$((p + 1))
            tifftopnm "$tif" 2>/dev/null | pnmtopnm >expected.pbm
            bmptopnm "out/$month/fax0001-p$p.bmp" 2>/dev/null | pnmtopnm >actual.pbm ||
                fail "no out/$month/fax0001-p$p.bmp: $(find out)"
            cmp -s expected.pbm actual.pbm || fail "$month page $p: pixels differ from libtiff's"
        done
    done
    [ "$(find out -type f | wc -l)" -eq $((2 * p)) ] || fail "unexpected files: $(find out -type f)"
    # The manifest's paths are Windows paths; its sums are checked here.
    python3 - report.jsonl <<'PY' || fail "manifest: $(cat report.jsonl)"
import hashlib, json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert sorted(r['status'] for r in lines) == ['converted', 'converted', 'skipped'], lines
for r in lines:
    for o in r['outputs']:
        path = o['path'].replace('\\', '/')
        assert hashlib.sha256(open(path, 'rb').read()).hexdigest() == o['sha256'], path
PY
    echo "tree mirrored, manifest sums match"
}

"$check"
