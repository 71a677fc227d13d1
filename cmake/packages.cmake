# CPack: on Linux three Debian packages (libfax2, libfax-dev, faxread) with
# their dependencies from dpkg-shlibdeps; for Windows one ZIP archive of the
# install tree (fax.dll, its import libraries, Fax/Fax.h, faxread.exe, the
# README). Only when this is the top-level project: CPack is one per build.
if(NOT PROJECT_IS_TOP_LEVEL)
    return()
endif()

set(CPACK_PACKAGE_NAME fax)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Fax image reader module")
set(CPACK_PACKAGE_CONTACT "Fax module project <maintainers@fax-module.org>")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME fax-${PROJECT_VERSION}-win32)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL library development faxread)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Binaries stripped, their debug information in -dbgsym packages (.ddeb).
    set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

    set(fax_runtime_package libfax${PROJECT_VERSION_MAJOR})
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${fax_runtime_package})
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "Fax image reader module: the shared library")
    # A shlibs file, so that dpkg-shlibdeps gives hosts' packages their dependency.
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    # The dynamic linker's cache is remade once per dpkg run, by trigger.
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libfax-dev)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
        "Fax image reader module: header, CMake package and pkg-config file")
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${fax_runtime_package} (= ${PROJECT_VERSION})")

    set(CPACK_DEBIAN_FAXREAD_PACKAGE_NAME faxread)
    set(CPACK_DEBIAN_FAXREAD_PACKAGE_SECTION graphics)
    set(CPACK_DEBIAN_FAXREAD_DESCRIPTION "Shows and converts fax files through the fax reader module")
    # dpkg-shlibdeps finds libfax.so.2 in the build tree and leaves it out, as
    # a library of this same build: the tool needs the library of its version.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
    set(CPACK_DEBIAN_FAXREAD_PACKAGE_DEPENDS "${fax_runtime_package} (= ${PROJECT_VERSION})")
    # --ocr's default language.
    set(CPACK_DEBIAN_FAXREAD_PACKAGE_RECOMMENDS tesseract-ocr-eng)
endif()

include(CPack)
