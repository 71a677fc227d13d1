#!/usr/bin/env bash
# faxread.exe with fax.dll under Wine: a check of the Windows build that
# native tools judge.
#   wine_check.sh CHECK FAXREAD.EXE SOURCE-DIR WRITER.EXE
# bmp_matches_libtiff: every page of the bundled sample as BMP has the pixels
#   that libtiff decodes (tifftopnm) from the same file with its TIFF marker.
# same_as_linux: info, check (--verify too) and convert to every format, with
#   text recognition, of the sample, a Group 4 copy, a Group 3 2-D copy and a
#   looping chain say and write what the Linux build's faxread (FAXREAD_LINUX)
#   does, byte for byte; the searchable PDF, whose recognised words may differ
#   in a letter, renders to the same pixels and holds the letter's words.
# far_page_links: a sparse file whose pages lie at 2 GiB and near 4 GiB (made
#   by the test writer WRITER.EXE) gives all its pages with their pixels.
# hostile_files: each hostile file is told about,
#   audited (check: exit 0 or 1) and converted (or refused with its cause),
#   under a generous hang guard.
# japanese_file_names: a file and a folder named outside any ANSI code page
#   are read, converted, checked and named in the output as they are; a tree
#   of them is walked, checked and mirrored, and a list of them as Windows
#   editors save it (a byte-order mark, CR LF) is read; a name in it that is
#   not UTF-8 names no file, and the rest go on.
# check_finds_faults: check finds a looping chain, notes a Group 3 2-D page
#   (which libtiff decodes, not the module), exits 1; --verify compares the
#   module's pages with libtiff's.
# archive_tree: a folder tree with the same names in two folders converts in
#   one call into the mirrored tree, with libtiff's pixels, a file of another
#   kind skipped, and a manifest whose SHA-256 sums match the files; the tree
#   named with the \\?\ prefix is walked too.
# group4_decoded: Group 4 pages, which libtiff decodes, convert to PNG and
#   TIFF with libtiff's pixels.
# outputs_meet_in_any_case: inputs whose outputs' names differ only in case,
#   one file on Windows, fail together, naming both, and write nothing.
# device_outputs_refused: NUL, and a device's name with an extension, are
#   refused as outputs, as the Linux build refuses /dev/null, leaving nothing.
# deep_tree_walked: a tree whose folders lie deeper than Windows' 260
#   characters is walked, checked and mirrored.
# interrupt_removes_temporaries: Ctrl-C (Wine gives SIGINT to the program as
#   a console's Ctrl-C) while a part file beside the output, the copy of
#   standard output or that of standard input is open ends the run with 130
#   and leaves none of them.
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

# The sample with its first page in Group 3 2-D coding, and with its chain
# looping after page 3 back to page 2.
plant_faults() {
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
}

# One run of each build in a folder of its own; what they say, their exit
# status and every file they write must be the same (the Windows build's
# lines end in CR LF, its paths with its own separator).
same_run() {
    rm -rf linux windows
    mkdir linux windows
    (cd linux && { "$FAXREAD_LINUX" "$@" </dev/null >said.txt 2>&1 && echo 0 || echo $?; } >status.txt)
    (cd windows && { faxread "$@" >said.txt 2>&1 && echo 0 || echo $?; } >status.txt)
    local f
    for f in windows/said.txt windows/*.jsonl; do
        [ -f "$f" ] || continue
        sed -e 's/\r$//' -e 's/\\\\/\//g' -e 's/\\/\//g' "$f" >normal.txt
        mv normal.txt "$f"
    done
    diff -r linux windows >diff.txt || fail "faxread $*: the builds differ: $(head -c 2000 diff.txt)"
}

same_as_linux() {
    [ -x "${FAXREAD_LINUX:-}" ] || fail "FAXREAD_LINUX names no program (the native build's faxread)"
    plant_faults
    { printf 'II'; tail -c +3 letter.fax; } >letter.tif
    tiffcp -c g4 letter.tif g4.tif
    { printf 'FF'; tail -c +3 g4.tif; } >g4.fax
    local files=(../letter.fax ../g4.fax ../two-d.fax ../loop.fax) format
    same_run info "${files[@]}"
    same_run info --json "${files[@]}"
    same_run check "${files[@]}"
    same_run check --verify "${files[@]}"
    for format in png tiff pdf bmp pbm; do
        # One file after another: the report and the listing in one order.
        same_run convert "${files[@]}" -d . --format "$format" --report report.jsonl -j 1
    done
    # Words are recognised with the other system's arithmetic; the pixels
    # and most of the words are the same.
    same_run convert ../letter.fax -o plain.pdf
    (cd linux && "$FAXREAD_LINUX" convert ../letter.fax --ocr -o searchable.pdf </dev/null >/dev/null) ||
        fail "Linux: --ocr exited $?"
    (cd windows && faxread convert ../letter.fax --ocr -o searchable.pdf >/dev/null) || fail "--ocr exited $?"
    local build
    for build in linux windows; do
        pdftoppm -r 100 -gray "$build/searchable.pdf" "$build/page"
        pdftoppm -r 100 -gray "$build/plain.pdf" "$build/plain"
        pdftotext "$build/searchable.pdf" "$build/words.txt"
        grep -q 'Dear Ms' "$build/words.txt" || fail "$build: the text layer lacks the letter's words"
        for page in 1 2 3; do
            cmp -s "$build/page-$page.pgm" "$build/plain-$page.pgm" || fail "$build: the text layer shows on page $page"
        done
    done
    for page in 1 2 3; do
        cmp -s linux/page-$page.pgm windows/page-$page.pgm || fail "searchable PDF page $page: pixels differ"
    done
    echo "said and wrote what the Linux build does; the searchable PDFs show the same pixels"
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
    # A list as Notepad saves it in UTF-8: a byte-order mark, CR LF, backslashes.
    printf '\xef\xbb\xbf%s\\%s.fax\r\n%s\\%s\\%s.fax\r\n' "$folder" "$name" "$folder" "$month" "$name" >list.txt
    faxread check --files-from list.txt >checked.txt || fail "check of the list exited $?: $(cat checked.txt)"
    tr -d '\r' <checked.txt | grep -qxF '2 files checked: 2 clean, 0 with problems' || fail "check said: $(cat checked.txt)"
    # A name saved in the ANSI code page, not UTF-8 (caf\xe9), names no file;
    # the rest of the list goes on, and the JSON keeps its byte.
    printf 'caf\xe9.fax\r\n%s\\%s.fax\r\n' "$folder" "$name" >list.txt
    local status=0
    faxread check --files-from list.txt --json >checked.json || status=$?
    [ "$status" -eq 1 ] || fail "check of a list with a name outside UTF-8 exited $status: $(cat checked.json)"
    python3 - checked.json <<'PY' || fail "check --json said: $(cat checked.json)"
import json, sys
files = json.load(open(sys.argv[1], encoding='utf-8'))['files']
assert [f['file'] for f in files] == ['caf\udce9.fax', '受信\\請求書.fax'], files
assert files[0]['problems'] == ['cannot open: No such file or directory'] and files[1]['clean'], files
PY
    echo "read and written under their own names"
}

group4_decoded() {
    { printf 'II'; tail -c +3 letter.fax; } >letter.tif
    tiffcp -c g4 letter.tif g4.tif
    { printf 'FF'; tail -c +3 g4.tif; } >g4.fax
    faxread convert g4.fax -o g4.png >/dev/null || fail "convert to PNG exited $?"
    faxread convert g4.fax -o g4.tiff >/dev/null || fail "convert to TIFF exited $?"
    tifftopnm letter.tif 2>/dev/null | pnmtopnm >all.pbm
    pnmsplit all.pbm 'page-%d.pbm' 2>/dev/null
    local p
    for p in 1 2 3; do
        pngtopnm "g4-p$p.png" | pnmtopnm >actual.pbm || fail "no g4-p$p.png"
        cmp -s "page-$((p - 1)).pbm" actual.pbm || fail "page $p as PNG: pixels differ from libtiff's"
    done
    tifftopnm g4.tiff 2>/dev/null | pnmtopnm >actual.pbm
    cmp -s all.pbm actual.pbm || fail "the TIFF's pixels differ from libtiff's"
    [ "$(tiffinfo g4.tiff 2>/dev/null | grep -c 'CCITT Group 4')" -eq 3 ] || fail "the TIFF's pages are not Group 4"
    echo "decoded as libtiff decodes"
}

check_finds_faults() {
    # The third page's next link leads back to the second page's directory;
    # the first page says it is Group 3 2-D, which its one-dimensional rows
    # are not: libtiff warns of rows of the wrong length, a problem.
    plant_faults
    local status=0
    faxread check letter.fax loop.fax two-d.fax >checked.txt || status=$?
    tr -d '\r' <checked.txt >report.txt
    [ "$status" -eq 1 ] || fail "check exited $status: $(cat report.txt)"
    grep -qxF 'letter.fax: clean, 3 pages' report.txt || fail "check said: $(cat report.txt)"
    grep -qF '  the page chain loops: the link after page 3 leads back to page 2' report.txt ||
        fail "no loop in: $(cat report.txt)"
    grep -qF '  note: 1 page in Group 3 2-D: faxread converts it, the toolkit cannot show it' report.txt ||
        fail "no 2-D page in: $(cat report.txt)"
    grep -qF '  page 1: does not decode cleanly (libtiff: Fax3Decode2D: ' report.txt ||
        fail "no damaged 2-D page in: $(cat report.txt)"
    grep -qxF '3 files checked: 1 clean, 2 with problems, 1 with notes' report.txt || fail "summary: $(cat report.txt)"
    faxread check --verify letter.fax >checked.txt || fail "check --verify exited $?: $(cat checked.txt)"
    grep -qF 'letter.fax: clean, 3 pages' checked.txt || fail "check --verify said: $(cat checked.txt)"
    echo "faults found"
}

# TIFF pages; of the chain's 100,000 pages the first and the last two (the
# last, which libtiff takes for no page, decoded by the module instead).
hostile_convert() {
    local name=$1 pages=() refusal= warning= status=0
    case $name in
    huge-row-header) refusal='page 1: 65535 x 65535 pixels is more than faxread takes on' ;;
    huge-bare-page) warning='page 1: libtiff cannot decode its none data' ;;
    empty-directory-chain)
        pages=(--pages 1,99999-100000)
        warning='pages 99999-100000 (2 pages): libtiff cannot decode its none data'
        ;;
    esac
    timeout 120 "$src/tools/wine-exec" "$exe" convert "$name.fax" -d out --format tiff "${pages[@]}" </dev/null \
        >/dev/null 2>err.txt || status=$?
    if [ -n "$refusal" ]; then
        [ "$status" -eq 1 ] || fail "$name: convert exited $status"
        tr -d '\r' <err.txt | grep -qF "$name.fax: $refusal" || fail "$name: convert said $(head -c 500 err.txt)"
    else
        [ "$status" -eq 0 ] || fail "$name: convert exited $status: $(head -c 500 err.txt)"
        [ -n "$(ls out)" ] || fail "$name: convert wrote nothing"
        [ -z "$warning" ] || tr -d '\r' <err.txt | grep -qF "$name.fax: $warning" ||
            fail "$name: convert said $(head -c 500 err.txt)"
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
    # A folder named with the \\?\ prefix, which lifts Windows' path length
    # limit, is walked to its files.
    local prefixed
    prefixed="\\\\?\\Z:$(pwd | tr / '\\')\\tree"
    faxread check "$prefixed" >checked.txt || fail "check $prefixed exited $?: $(cat checked.txt)"
    tr -d '\r' <checked.txt | grep -qxF '2 files checked: 2 clean, 0 with problems, 1 of other kinds skipped' || fail "check said: $(cat checked.txt)"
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

deep_tree_walked() {
    local deep=tree level
    for level in 1 2 3 4 5 6 7 8; do deep="$deep/folder-$level-of-an-archive-with-long-names"; done
    mkdir -p "$deep"
    cp letter.fax "$deep/fax0001.fax"
    local long="$PWD/$deep"
    [ "${#long}" -gt 300 ] || fail "not deep enough: $long"
    faxread check tree >checked.txt || fail "check exited $?: $(cat checked.txt)"
    tr -d '\r' <checked.txt | grep -qxF '1 file checked: 1 clean, 0 with problems' || fail "check said: $(cat checked.txt)"
    faxread convert "Z:$(pwd | tr / '\\')\\tree" -d out --format tiff -q || fail "convert exited $?"
    { printf 'II'; tail -c +3 letter.fax; } >letter.tif
    tifftopnm letter.tif 2>/dev/null | pnmtopnm >expected.pbm
    tifftopnm "out/${deep#tree/}/fax0001.tiff" 2>/dev/null | pnmtopnm >actual.pbm || fail "not mirrored: $(find out -type f)"
    cmp -s expected.pbm actual.pbm || fail "the mirrored file's pixels differ from libtiff's"
    echo "deep tree walked and mirrored"
}

device_outputs_refused() {
    refused NUL 'letter.fax: its output NUL is a device; not replaced (use - for standard output)' --format pdf
    refused nul.png 'letter.fax: its output nul.png is a device; not replaced (use - for standard output)' --page 1
    echo "devices refused"
}

outputs_meet_in_any_case() {
    mkdir in
    cp letter.fax in/scan.fax
    { printf 'II'; tail -c +3 letter.fax; } >in/Scan.tif
    local status=0
    faxread convert in -d out --format pdf >/dev/null 2>err.txt || status=$?
    [ "$status" -eq 1 ] || fail "convert exited $status: $(cat err.txt)"
    tr -d '\r' <err.txt | grep -qF 'in\Scan.tif and in\scan.fax would both be written as out\Scan.pdf; neither is converted' ||
        fail "convert said: $(cat err.txt)"
    [ -z "$(ls -A out 2>/dev/null)" ] || fail "written: $(ls -A out)"
    # A page's name meets another input's name in another case.
    rm in/Scan.tif
    faxread convert letter.fax --page 1 -o in/SCAN-p1.tiff >/dev/null || fail "convert of page 1 exited $?"
    status=0
    faxread convert in -d out --format png >/dev/null 2>err.txt || status=$?
    [ "$status" -eq 1 ] || fail "convert to pages exited $status: $(cat err.txt)"
    tr -d '\r' <err.txt | grep -qF 'would both be written as out\' || fail "convert to pages said: $(cat err.txt)"
    [ "$(ls -A out | tr '[:upper:]' '[:lower:]' | sort | uniq -d)" = "" ] || fail "one name twice: $(ls -A out)"
    echo "outputs that meet in another case refused"
}

# Waits for a file matching the pattern (a glob) to appear, for up to 20 s.
wait_for_file() {
    local _
    for _ in $(seq 800); do
        compgen -G "$1" >/dev/null && return 0
        sleep 0.025
    done
    fail "no $1 appeared"
}

# Interrupts the background job PID once a file matching PATTERN is there;
# it must end with 130 and leave nothing matching LEFT.
interrupted_leaves_nothing() {
    local pid=$1 pattern=$2 left=$3 status=0
    wait_for_file "$pattern"
    kill -INT "$pid"
    wait "$pid" || status=$?
    [ "$status" -eq 130 ] || fail "$pattern: exited $status: $(cat err.txt)"
    ! compgen -G "$left" >/dev/null || fail "left behind: $(compgen -G "$left")"
}

interrupt_removes_temporaries() {
    # Wine gives programs its own temporary folder, whatever TMP says here.
    local temp
    temp=$(winepath -u "$("$src/tools/wine-exec" cmd /c echo %TMP% </dev/null | tr -d '\r')")
    [ -d "$temp" ] || fail "no temporary folder: $temp"
    # The 100,000-page chain takes Wine seconds to convert: time to interrupt.
    write_hostile_file empty-directory-chain chain.fax || fail "the writer exited $?"
    mkdir out
    set -m # job control: the background jobs take SIGINT, as without it they would not
    "$src/tools/wine-exec" "$exe" convert chain.fax -o out/chain.pdf </dev/null >/dev/null 2>err.txt &
    interrupted_leaves_nothing $! 'out/.chain.pdf.part-*' 'out/*'
    "$src/tools/wine-exec" "$exe" convert chain.fax --format pdf -o - </dev/null >/dev/null 2>err.txt &
    interrupted_leaves_nothing $! "$temp/faxread-stdout-*" "$temp/faxread-*"
    mkfifo in.fifo
    exec 4<>in.fifo
    printf 'FF*' >&4
    "$src/tools/wine-exec" "$exe" info - <in.fifo >/dev/null 2>err.txt &
    interrupted_leaves_nothing $! "$temp/faxread-stdin-*" "$temp/faxread-*"
    set +m
    echo "interrupted three ways, nothing left"
}

"$check"
