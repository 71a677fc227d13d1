#!/usr/bin/env bash
# The module as another project gets it: installed, packaged, or built along.
# Each check builds the README's example host (examples/first_page.c) one
# way, runs it on the sample's first page, and compares its PBM with the one
# faxread writes; the packaging checks also hold each package to its list.
#   package_check.sh CHECK
# CTest sets: FAX_SOURCE_DIR, FAX_BUILD_DIR, FAX_VERSION, FAX_CMAKE, FAX_CPACK,
# FAX_CC, FAX_CXX, FAX_OBJDUMP, FAX_READELF, FAX_PUBLIC_INCLUDE_DIR, FAX_FAXREAD,
# FAX_LIBDIR (lib/x86_64-linux-gnu on Debian: the multiarch folder).
set -euo pipefail
check=$1
src=$FAX_SOURCE_DIR build=$FAX_BUILD_DIR version=$FAX_VERSION libdir=$FAX_LIBDIR
major=${version%%.*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src/samples/letter.fax" "$work/letter.fax"
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
quietly() {
    "$@" >"$work/command.log" 2>&1 || { cat "$work/command.log" >&2; fail "$1 exited non-zero"; }
}

# The files under a folder, one relative path a line, sorted; the build
# type's name in the CMake package's per-configuration file left out.
tree_of() { (cd "$1" && find . ! -type d | sed 's|^\./||; s|faxTargets-[a-z]*\.cmake|faxTargets-CONFIG.cmake|' | sort); }
same_list() { # WHAT EXPECTED ACTUAL
    [ "$2" = "$3" ] || fail "$1 differ from the expected list:"$'\n'"$(diff <(echo "$2") <(echo "$3") | grep '^[<>]')"
}

# letter.fax with 64 bytes of page 1's coded rows overwritten by 1 bits.
damaged_letter() {
    cp letter.fax "$1"
    head -c 64 /dev/zero | tr '\0' '\377' | dd of="$1" bs=1 seek=8000 conv=notrunc status=none
}
# fax::damage linked from the package: page 1 of the sample is clean, the
# damaged copy's is not. RUN is empty or the Windows runner.
damage_report_links() { # HOST RUN...
    local host=$1 clean damaged
    shift
    damaged_letter damaged.fax
    clean=$("$@" "$host" letter.fax | tr -d '\r') || fail "page_damage failed on letter.fax"
    damaged=$("$@" "$host" damaged.fax | tr -d '\r') || fail "page_damage failed on damaged.fax"
    [ "$clean" = 0 ] || fail "fax::damage reports $clean damaged rows on the clean sample"
    [[ "$damaged" =~ ^[0-9]+$ && "$damaged" -gt 0 ]] || fail "fax::damage reports '$damaged' damaged rows on the damaged copy"
}

install_into() { quietly "$FAX_CMAKE" --install "$build" --prefix "$1"; }

# A consumer's PBM of page 1 is faxread's, pixel for pixel.
same_pixels() { # WHAT HOST-PBM FAXREAD-PBM
    [ -s "$2" ] || fail "$1: wrote no image"
    cmp -s "$2" "$3" || fail "$1: the pixels differ from faxread's"
}
# One page asked for is written under -o's name exactly.
faxread_page1() {
    quietly "$1" convert letter.fax --page 1 -o "$2"
}

# The example refuses a page in a coding the module would decode as noise:
# the letter made Group 4 by libtiff's tiffcp.
refuses_group4() { # HOST
    { printf 'II'; tail -c +3 letter.fax; } >letter.tif
    quietly tiffcp -c g4 letter.tif g4.tif
    { printf 'FF'; tail -c +3 g4.tif; } >g4.fax
    if "$1" g4.fax g4.pbm 2>g4.err; then fail "the example decoded a Group 4 page"; fi
    grep -q '^first_page: page 1 is not Modified Huffman (compression 4, ' g4.err || fail "the example said: $(cat g4.err)"
    [ ! -e g4.pbm ] || fail "the example wrote an image of a Group 4 page"
}

# The consumer project, configured and built; extra arguments go to cmake.
build_consumer() { # BUILD-DIR CMAKE-ARGS...
    local dir=$1
    shift
    quietly "$FAX_CMAKE" -S "$src/tests/package/consumer" -B "$dir" -DFAX_EXAMPLE="$src/examples/first_page.c" "$@"
    quietly "$FAX_CMAKE" --build "$dir" -j "$(nproc)"
}

# Each package's copyright and changelog, as Debian wants them.
package_docs() { # PACKAGE...
    local p
    for p in "$@"; do printf '%s\n' "share/doc/$p/copyright" "share/doc/$p/changelog.gz"; done
}

linux_install_list() {
    { printf '%s\n' bin/faxread include/Fax/Fax.h \
        $libdir/cmake/fax/faxConfig.cmake $libdir/cmake/fax/faxConfigVersion.cmake \
        $libdir/cmake/fax/faxTargets-CONFIG.cmake $libdir/cmake/fax/faxTargets.cmake \
        $libdir/libfax.so $libdir/libfax.so.$major $libdir/libfax.so.$version $libdir/pkgconfig/fax.pc \
        share/doc/fax/README.md share/doc/fax/examples/first_page.c share/man/man1/faxread.1.gz
      package_docs libfax$major libfax-dev faxread; } | sort
}

# Installed: exactly the listed files, the test-only library not among them,
# and a tool that finds the library relative to itself.
install_tree() {
    install_into prefix
    same_list "installed files" "$(linux_install_list)" "$(tree_of prefix)"
    local runpath
    runpath=$("$FAX_READELF" -d prefix/bin/faxread | sed -nE 's/.*\((RUNPATH|RPATH)\).*\[(.*)\]/\2/p')
    [ "$runpath" = "\$ORIGIN/../$libdir" ] || fail "faxread's RUNPATH is '$runpath'"
    # The installed tool runs, finding the installed library.
    faxread_page1 prefix/bin/faxread faxread.pbm
}

cmake_package_consumer() {
    install_into prefix
    build_consumer host -DCMAKE_PREFIX_PATH="$work/prefix"
    quietly host/first_page letter.fax host.pbm
    faxread_page1 prefix/bin/faxread faxread.pbm
    same_pixels "find_package(fax)" host.pbm faxread.pbm
    damage_report_links host/page_damage
    refuses_group4 host/first_page
    # Another major version is another interface.
    if "$FAX_CMAKE" -S "$src/tests/package/consumer" -B wrong -DCMAKE_PREFIX_PATH="$work/prefix" \
        -DFAX_EXAMPLE="$src/examples/first_page.c" -DFAX_REQUIRED_VERSION=$((major + 1)) >wrong.log 2>&1; then
        fail "find_package(fax $((major + 1))) accepted version $version"
    fi
}

# A plain compiler line from pkg-config, for the example the tree holds
# beside its README; the .pc file may have moved with its tree.
pkg_config_host() { # PKGCONFIG-DIR HOST EXAMPLE
    local flags libdir
    flags=$(PKG_CONFIG_PATH=$1 pkg-config --cflags --libs fax)
    # fax.pc names its folders from its own (lib/.../pkgconfig/../../..):
    # the loader takes the folder itself, as the docs' line gives it.
    libdir=$(realpath "$(PKG_CONFIG_PATH=$1 pkg-config --variable=libdir fax)")
    [ "$(PKG_CONFIG_PATH=$1 pkg-config --modversion fax)" = "$version" ] || fail "fax.pc's version is not $version"
    # shellcheck disable=SC2086 # the flags are words
    quietly "$FAX_CC" -std=c99 -Wall -Wextra -pedantic -Werror "$3" $flags -Wl,-rpath,"$libdir" -o "$2"
}

pkg_config_consumer() {
    install_into prefix
    mv prefix moved
    pkg_config_host "moved/$libdir/pkgconfig" ./host moved/share/doc/fax/examples/first_page.c
    # The recorded library folder holds without the development files and
    # from any working folder.
    rm -r "moved/$libdir/pkgconfig" moved/include
    (cd / && quietly "$work/host" "$work/letter.fax" "$work/host.pbm")
    faxread_page1 moved/bin/faxread faxread.pbm
    same_pixels "pkg-config" host.pbm faxread.pbm
}

add_subdirectory_consumer() {
    build_consumer host -DFAX_SOURCE_DIR="$src"
    [ ! -e host/fax/tests ] || fail "the module built inside a host built its tests"
    [ ! -e host/fax/tools ] || fail "the module built inside a host built faxread"
    [ ! -e host/lib/libfax_testing.so ] || fail "the module built inside a host built its test-only library"
    quietly host/first_page letter.fax host.pbm
    faxread_page1 "$build/bin/faxread" faxread.pbm
    same_pixels "add_subdirectory" host.pbm faxread.pbm
}

deb_contents() { dpkg-deb -c "$1" | awk '$6 !~ /\/$/ { sub(/^\.\//, "", $6); print $6 }' | sort; }
deb_field() { dpkg-deb -f "$1" "$2"; }

# The Debian packages: names, contents, dependencies, and a host built
# against what they hold once unpacked (never installed into this machine).
debian_packages() {
    quietly "$FAX_CPACK" -G DEB --config "$build/CPackConfig.cmake" -B debs
    local arch lib dev tool
    arch=$(dpkg --print-architecture)
    lib=debs/libfax${major}_${version}_$arch.deb dev=debs/libfax-dev_${version}_$arch.deb
    tool=debs/faxread_${version}_$arch.deb
    same_list "packages" "$(printf '%s\n' "$lib" "$dev" "$tool" | sort)" "$(ls debs/*.deb | sort)"

    same_list "libfax$major's files" "$({ printf '%s\n' usr/$libdir/libfax.so.$major usr/$libdir/libfax.so.$version
        package_docs libfax$major | sed 's|^|usr/|'; } | sort)" "$(deb_contents "$lib")"
    same_list "libfax-dev's files" "$({ printf '%s\n' usr/include/Fax/Fax.h usr/$libdir/cmake/fax/faxConfig.cmake \
        usr/$libdir/cmake/fax/faxConfigVersion.cmake usr/$libdir/cmake/fax/faxTargets-CONFIG.cmake \
        usr/$libdir/cmake/fax/faxTargets.cmake usr/$libdir/libfax.so usr/$libdir/pkgconfig/fax.pc \
        usr/share/doc/fax/README.md usr/share/doc/fax/examples/first_page.c; package_docs libfax-dev | sed 's|^|usr/|'; } | sort)" \
        "$(deb_contents "$dev" | sed 's|faxTargets-[a-z]*\.cmake|faxTargets-CONFIG.cmake|')"
    same_list "faxread's files" "$({ printf '%s\n' usr/bin/faxread usr/share/man/man1/faxread.1.gz
        package_docs faxread | sed 's|^|usr/|'; } | sort)" "$(deb_contents "$tool")"

    # Stripped, the debug information in a -dbgsym package found by build ID.
    local deb binary
    for deb in "$lib" "$tool"; do
        binary=$(deb_contents "$deb" | grep -E 'usr/bin/faxread|libfax\.so\.[0-9.]*[0-9]$' | tail -n 1)
        dpkg-deb -x "$deb" stripped
        [[ "$("$FAX_READELF" -S "stripped/$binary")" != *.debug_info* ]] || fail "$binary keeps its debug information"
        local dbgsym=${deb%_"$version"_$arch.deb}-dbgsym_${version}_$arch.ddeb
        [ -f "$dbgsym" ] || fail "no $dbgsym"
        [[ "$(deb_contents "$dbgsym")" == usr/lib/debug/.build-id/*.debug ]] || fail "$dbgsym holds: $(deb_contents "$dbgsym")"
    done
    [ "$(deb_field "$tool" Recommends)" = tesseract-ocr-eng ] || fail "faxread recommends: $(deb_field "$tool" Recommends)"
    for deb in "$lib" "$dev" "$tool"; do
        [[ "$(deb_field "$deb" Maintainer)" == "Fax module project <"* ]] || fail "$deb's maintainer: $(deb_field "$deb" Maintainer)"
    done
    # lintian's errors fail; its warnings (ldconfig called by CPack's scripts) are left.
    lintian --fail-on error --tag-display-limit 0 "$lib" "$dev" "$tool" >lintian.log 2>&1 ||
        fail "lintian: $(grep -v '^N:' lintian.log)"

    # dpkg-shlibdeps' dependencies, and the packages' own on each other.
    local depends
    depends=$(deb_field "$lib" Depends)
    [[ "$depends" == *libc6* && "$depends" == *libstdc++6* ]] || fail "libfax$major depends on: $depends"
    [ "$(deb_field "$dev" Depends)" = "libfax$major (= $version)" ] || fail "libfax-dev depends on: $(deb_field "$dev" Depends)"
    depends=$(deb_field "$tool" Depends)
    [[ "$depends" == *"libfax$major (= $version)"* && "$depends" == *libpng* && "$depends" == *libtiff* ]] ||
        fail "faxread depends on: $depends"
    [ "$(dpkg-deb -I "$lib" shlibs)" = "libfax $major libfax$major (>= $version)" ] ||
        fail "libfax$major's shlibs: $(dpkg-deb -I "$lib" shlibs)"

    for deb in "$lib" "$dev" "$tool"; do dpkg-deb -x "$deb" root; done
    faxread_page1 root/usr/bin/faxread faxread.pbm
    build_consumer host -DCMAKE_PREFIX_PATH="$work/root/usr"
    quietly host/first_page letter.fax host.pbm
    same_pixels "find_package(fax) from the packages" host.pbm faxread.pbm
    pkg_config_host "root/usr/$libdir/pkgconfig" ./pc-host root/usr/share/doc/fax/examples/first_page.c
    quietly ./pc-host letter.fax pc-host.pbm
    same_pixels "pkg-config from the packages" pc-host.pbm faxread.pbm
}

# The header alone, as C99 and C11 and as C++98 to C++17 (a host's older
# C++ code base includes it too), warnings as errors.
header_compiles() {
    local std
    for std in c99 c11; do
        quietly "$FAX_CC" -std=$std -Wall -Wextra -pedantic -Werror -fsyntax-only -I "$FAX_PUBLIC_INCLUDE_DIR" \
            "$src/tests/package/header_only.c"
    done
    for std in c++98 c++11 c++17; do
        quietly "$FAX_CXX" -std=$std -Wall -Wextra -pedantic -Werror -fsyntax-only -I "$FAX_PUBLIC_INCLUDE_DIR" \
            -x c++ "$src/tests/package/header_only.c"
    done
}

# The documentation shows the example program as it is in examples/.
readme_example() {
    local doc=docs/packaging.md
    awk '/^## A whole host/ { on = 1; next } on && /^## / { exit }
         on && /^```c$/ { code = 1; next } code && /^```$/ { exit } code { print }' "$src/$doc" >readme.c
    [ -s readme.c ] || fail "$doc's \"A whole host\" section shows no C program"
    cmp -s readme.c "$src/examples/first_page.c" ||
        fail "$doc's example differs from examples/first_page.c:"$'\n'"$(diff readme.c "$src/examples/first_page.c")"
}

# faxread's man page: groff takes it without a warning, and it names every
# command and option that faxread --help names.
man_page() {
    local text help word
    text=$(groff -man -Tascii -P-cbou -ww -rHY=0 -rLL=2000n "$src/tools/faxread/faxread.1" 2>groff.log)
    [ ! -s groff.log ] || fail "groff warns about faxread.1:"$'\n'"$(cat groff.log)"
    help=$("$FAX_FAXREAD" --help)
    for word in $(sed -nE 's/^  faxread ([a-z]+) .*/faxread \1/p' <<<"$help" | tr ' ' '_') \
        $(grep -oE -- '(^|[[ ])--?[a-z][a-z-]*' <<<"$help" | tr -d '[ ' | sort -u); do
        [[ "$text" == *"${word/_/ }"* ]] || fail "faxread.1 does not tell of ${word/_/ }"
    done
}

windows_install_list() {
    printf '%s\n' README.md examples/first_page.c bin/fax.dll bin/fax.dll.debug bin/faxread.exe include/Fax/Fax.h \
        lib/cmake/fax/faxConfig.cmake lib/cmake/fax/faxConfigVersion.cmake \
        lib/cmake/fax/faxTargets-CONFIG.cmake lib/cmake/fax/faxTargets.cmake \
        lib/fax.lib lib/libfax.dll.a lib/libfax_damage.a lib/pkgconfig/fax.pc \
        bin/tessdata/eng.traineddata bin/tessdata/pdf.ttf licences/tesseract-ocr-eng/copyright \
        licences/{zlib,libpng1.6,libjpeg-turbo,tiff,qpdf,leptonlib,tesseract,gcc-mingw-w64,mingw-w64}/copyright \
        licences/zlib/LICENSE licences/libpng1.6/LICENSE licences/libjpeg-turbo/{LICENSE.md,README.ijg} \
        licences/tiff/LICENSE.md licences/qpdf/{LICENSE.txt,NOTICE.md} licences/leptonlib/leptonica-license.txt \
        licences/tesseract/LICENSE | sort
}

# The release archive: one ZIP of the install tree, the DLL stripped with
# its debug information beside it, and still the DLL the export check wants.
windows_release_archive() {
    quietly "$FAX_CPACK" -G ZIP --config "$build/CPackConfig.cmake" -B zip
    local name=fax-$version-win32
    [ -f "zip/$name.zip" ] || fail "no zip/$name.zip: $(ls zip)"
    mkdir unpacked
    (cd unpacked && "$FAX_CMAKE" -E tar xf "../zip/$name.zip")
    same_list "the archive's files" "$(windows_install_list)" "$(tree_of "unpacked/$name")"

    local bin=unpacked/$name/bin sections
    sections=$("$FAX_OBJDUMP" -h "$bin/fax.dll")
    [[ "$sections" != *.debug_* ]] || fail "fax.dll keeps debug sections"
    [[ "$sections" == *.gnu_debuglink* ]] || fail "fax.dll has no debug link"
    [[ "$("$FAX_OBJDUMP" -s -j .gnu_debuglink "$bin/fax.dll")" == *fax.dll.debug* ]] ||
        fail "fax.dll's debug link does not name fax.dll.debug"
    [[ "$("$FAX_OBJDUMP" -h "$bin/fax.dll.debug")" == *.debug_info* ]] || fail "fax.dll.debug holds no debug information"
    # The module's own, not just the C runtime's that mingw links in.
    [[ "$("$FAX_OBJDUMP" --dwarf=info "$bin/fax.dll.debug")" =~ DW_AT_name\ *:\ VXDLread_rows$'\n' ]] ||
        fail "fax.dll.debug does not describe fax.dll's own functions"
    [ "$(stat -c %s "$bin/fax.dll")" -lt "$(stat -c %s "$build/bin/fax.dll")" ] || fail "fax.dll is not smaller stripped"
    quietly bash "$src/tests/build_checks/check_exports.sh" "$FAX_OBJDUMP" "$bin/fax.dll"

    # No file but the debug information names a folder of the machine that
    # built it: this tree, its build, or where the libraries were built.
    local file
    while IFS= read -r file; do
        [ "$file" != bin/fax.dll.debug ] || continue
        if grep -aqF -e "$src/" -e "$build/" -e fax-win32-deps "unpacked/$name/$file"; then
            fail "$file names a folder of the building machine: $(strings -a "unpacked/$name/$file" |
                grep -F -m 1 -e "$src/" -e "$build/" -e fax-win32-deps)"
        fi
    done < <(tree_of "unpacked/$name")

    # Unpacked anywhere, faxread.exe finds the language data beside itself.
    cp letter.fax "$bin/"
    (cd "$bin" && env -u TESSDATA_PREFIX "$src/tools/wine-exec" ./faxread.exe convert letter.fax --page 1 --ocr \
        -o searchable.pdf </dev/null >/dev/null) || fail "faxread.exe --ocr from the archive exited $?"
    pdftotext "$bin/searchable.pdf" - | grep -q 'Dear Ms' || fail "no words in the unpacked faxread.exe's text layer"
}

wine_run() { "$src/tools/wine-exec" "$@" </dev/null; }

# A C host linked the mingw way against each import library, and one built
# by CMake with find_package(fax), run under Wine beside the installed
# fax.dll.
windows_import_library_hosts() {
    install_into prefix
    build_consumer host -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw32.cmake" -DCMAKE_PREFIX_PATH="$work/prefix"
    cp host/first_page.exe prefix/bin/host-cmake.exe
    cp host/page_damage.exe prefix/bin/
    cp letter.fax prefix/bin/
    cd prefix/bin
    # fax.dll's report through the static library beside it.
    damage_report_links ./page_damage.exe wine_run
    # The same from the compiler line docs/packaging.md gives.
    quietly "$FAX_CC" -std=c99 -Wall -Wextra -pedantic -Werror -I ../include "$src/tests/package/consumer/page_damage.c" \
        ../lib/libfax_damage.a ../lib/libfax.dll.a -static -o page_damage-line.exe
    damage_report_links ./page_damage-line.exe wine_run
    quietly wine_run ./host-cmake.exe letter.fax host-cmake.pbm
    quietly wine_run ./faxread.exe convert letter.fax --page 1 -o faxread.pbm
    local lib
    for lib in libfax.dll.a fax.lib; do
        quietly "$FAX_CC" -std=c99 -Wall -Wextra -pedantic -Werror -I ../include ../examples/first_page.c \
            "../lib/$lib" -static -o "host-$lib.exe"
        [[ "$("$FAX_OBJDUMP" -p "host-$lib.exe")" == *"DLL Name: fax.dll"* ]] ||
            fail "the host linked with $lib does not import fax.dll"
        quietly wine_run "./host-$lib.exe" letter.fax "host-$lib.pbm"
        same_pixels "a host linked with $lib" "host-$lib.pbm" faxread.pbm
    done
    same_pixels "find_package(fax) with the mingw toolchain" host-cmake.pbm faxread.pbm
}

case $check in
install_tree | cmake_package_consumer | pkg_config_consumer | add_subdirectory_consumer | debian_packages | \
    header_compiles | readme_example | man_page | windows_release_archive | windows_import_library_hosts)
    "$check" ;;
*) fail "no check named $check" ;;
esac
echo "$check: passed"
