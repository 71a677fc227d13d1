# decode_bench's table (and bench/callgrind's, in the file counts) as Markdown.
function page_of(path, parts, n) {
    n = split(path, parts, "/")
    sub(/\.fax$/, "", parts[n])
    return parts[n - 1] "/" parts[n]
}
BEGIN {
    while ((getline line < counts) > 0) {
        split(line, f, " ")
        if (f[1] == "page") continue
        p = page_of(f[1])
        module[p] = f[2]; libtiff[p] = f[3]; ratio[p] = f[4]
        have = 1
    }
    print "| page | strips | module pages/s | libtiff pages/s | speed ratio |" (have ? " module instructions | libtiff instructions | instruction ratio |" : "")
    print "|---|---:|---:|---:|---:|" (have ? "---:|---:|---:|" : "")
}
$1 == "page" { next }
{
    row = "| " $1 " | " $2 " | " $3 " | " $4 " | " $5 " |"
    if (have) row = row sprintf(" %.2f M | %.2f M | %.3f |", module[$1] / 1e6, libtiff[$1] / 1e6, ratio[$1])
    print row
    if (lo == "" || $5 + 0 < lo) lo = $5 + 0
    if (hi == "" || $5 + 0 > hi) hi = $5 + 0
    if (have) {
        if (ilo == "" || ratio[$1] + 0 < ilo) ilo = ratio[$1] + 0
        if (ihi == "" || ratio[$1] + 0 > ihi) ihi = ratio[$1] + 0
    }
}
END {
    printf "\nThe module decodes these pages at %.2f to %.2f times libtiff's pages per second", lo, hi
    if (have) printf ", in %.3f to %.3f of its instructions", ilo, ihi
    print "."
}
