# The Windows build's libraries, cross-built from Debian's source packages by
# tools/build-win32-deps into a prefix outside the clone (FAX_WIN32_DEPS), as
# imported targets of the names the Linux build finds: ZLIB::ZLIB,
# JPEG::JPEG, PNG::PNG, TIFF::TIFF, qpdf::libqpdf and PkgConfig::TESSERACT
# (Tesseract with leptonica). The ZIP carries their licences and the English
# text recognition data beside faxread.exe.
set(FAX_WIN32_DEPS "" CACHE PATH "Prefix of the Windows build's libraries (empty: tools/build-win32-deps's)")
if(NOT FAX_WIN32_DEPS)
    # Builds them when missing (a few minutes, once), else names their
    # prefix: at every configure, so that new versions are seen.
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/build-win32-deps
                    OUTPUT_VARIABLE FAX_WIN32_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE fax_win32_deps_status)
    if(NOT fax_win32_deps_status EQUAL 0 OR NOT IS_DIRECTORY "${FAX_WIN32_DEPS}")
        message(FATAL_ERROR "tools/build-win32-deps failed (${fax_win32_deps_status})")
    endif()
endif()
message(STATUS "Windows libraries: ${FAX_WIN32_DEPS}")

function(fax_win32_library target file)
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION ${FAX_WIN32_DEPS}/lib/${file}
        INTERFACE_INCLUDE_DIRECTORIES ${FAX_WIN32_DEPS}/include
        INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

fax_win32_library(ZLIB::ZLIB libz.a)
fax_win32_library(JPEG::JPEG libjpeg.a)
fax_win32_library(PNG::PNG libpng16.a ZLIB::ZLIB)
fax_win32_library(TIFF::TIFF libtiff.a ZLIB::ZLIB)
# advapi32: qpdf's random numbers.
fax_win32_library(qpdf::libqpdf libqpdf.a ZLIB::ZLIB JPEG::JPEG advapi32)
fax_win32_library(fax_win32_leptonica libleptonica-1.82.0.a TIFF::TIFF PNG::PNG JPEG::JPEG ZLIB::ZLIB)
set_property(TARGET fax_win32_leptonica APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${FAX_WIN32_DEPS}/include/leptonica)
fax_win32_library(PkgConfig::TESSERACT libtesseract.a fax_win32_leptonica)

# The Debian package of each language holds its data; English comes along,
# with the font of Tesseract's text layer.
set(FAX_TESSDATA_DIR /usr/share/tesseract-ocr/5/tessdata CACHE PATH "Tesseract's language data")
install(DIRECTORY ${FAX_WIN32_DEPS}/licences/ DESTINATION licences COMPONENT faxread)
install(FILES /usr/share/doc/tesseract-ocr-eng/copyright DESTINATION licences/tesseract-ocr-eng COMPONENT faxread)
# The compilers' runtime (libgcc, libstdc++, winpthreads, mingw-w64's CRT
# start-up code), linked statically into every program and the DLL.
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licences/gcc-mingw-w64 COMPONENT faxread)
install(FILES /usr/share/doc/mingw-w64-i686-dev/copyright DESTINATION licences/mingw-w64 COMPONENT faxread)
install(FILES ${FAX_TESSDATA_DIR}/eng.traineddata ${FAX_TESSDATA_DIR}/pdf.ttf
        DESTINATION ${CMAKE_INSTALL_BINDIR}/tessdata COMPONENT faxread)
