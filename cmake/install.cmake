# What `cmake --install` puts where (GNUInstallDirs), in the three parts the
# packages are made of:
#   library      libfax.so.2 / fax.dll (stripped, fax.dll.debug beside it)
#   development  Fax/Fax.h, the link libraries (and fax::damage's on Windows),
#                the CMake package, fax.pc
#   faxread      the tool and its man page
include(CMakePackageConfigHelpers)

set(FAX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fax)

# fax::damage comes with the package: on Windows a static library, on Linux
# a name for fax::fax, so that one host's CMake code fits both.
install(TARGETS fax fax_damage EXPORT faxTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES Fax/Fax.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Fax COMPONENT development)

if(WIN32)
    install(CODE "set(FAX_OBJCOPY \"${CMAKE_OBJCOPY}\")
                  set(FAX_OBJDUMP \"${CMAKE_OBJDUMP}\")
                  set(FAX_DLL \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:fax>\")
                  include(\"${PROJECT_SOURCE_DIR}/cmake/strip_dll.cmake\")"
            COMPONENT library)
    get_target_property(fax_msvc_lib fax FAX_MSVC_IMPORT_LIBRARY)
    if(fax_msvc_lib)
        install(FILES ${fax_msvc_lib} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
    endif()
endif()

install(EXPORT faxTargets NAMESPACE fax:: DESTINATION ${FAX_CMAKE_PACKAGE_DIR} COMPONENT development)
configure_package_config_file(cmake/faxConfig.cmake.in ${PROJECT_BINARY_DIR}/faxConfig.cmake
    INSTALL_DESTINATION ${FAX_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/faxConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/faxConfig.cmake ${PROJECT_BINARY_DIR}/faxConfigVersion.cmake
        DESTINATION ${FAX_CMAKE_PACKAGE_DIR} COMPONENT development)

# pkg-config: paths from the file's own place, so the installed tree (or an
# unpacked package) can move.
set(fax_pc_dir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH FAX_PC_PREFIX ${fax_pc_dir} ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH FAX_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH FAX_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/fax.pc.in ${PROJECT_BINARY_DIR}/fax.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fax.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The example host beside the README, where its "examples/first_page.c"
# points: a host's developer builds it from the installed tree alone.
if(WIN32)
    set(fax_readme_dir .)
else()
    set(fax_readme_dir ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES README.md DESTINATION ${fax_readme_dir} COMPONENT development)
install(FILES examples/first_page.c DESTINATION ${fax_readme_dir}/examples COMPONENT development)

# Each Debian package's copyright and changelog (and the man page) as
# Debian wants them: compressed with gzip -9n, no name or time inside.
function(fax_gzip source output)
    add_custom_command(OUTPUT ${output} COMMAND gzip -9nc ${source} > ${output} DEPENDS ${source} VERBATIM)
endfunction()

if(NOT WIN32)
    configure_file(cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
    fax_gzip(${PROJECT_BINARY_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
    set(fax_doc_files ${PROJECT_BINARY_DIR}/debian/changelog.gz)
    if(TARGET faxread)
        fax_gzip(${PROJECT_SOURCE_DIR}/tools/faxread/faxread.1 ${PROJECT_BINARY_DIR}/debian/faxread.1.gz)
        list(APPEND fax_doc_files ${PROJECT_BINARY_DIR}/debian/faxread.1.gz)
    endif()
    add_custom_target(fax_package_docs ALL DEPENDS ${fax_doc_files})
    foreach(part library:libfax${PROJECT_VERSION_MAJOR} development:libfax-dev faxread:faxread)
        string(REPLACE ":" ";" part ${part})
        list(GET part 0 component)
        list(GET part 1 package)
        if(component STREQUAL faxread AND NOT TARGET faxread)
            continue()
        endif()
        install(FILES cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    endforeach()
endif()

if(TARGET faxread)
    if(NOT WIN32)
        # Installed, the tool finds the library next to its own folder.
        file(RELATIVE_PATH fax_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
        set_target_properties(faxread PROPERTIES INSTALL_RPATH "$ORIGIN/${fax_bin_to_lib}")
        install(FILES ${PROJECT_BINARY_DIR}/debian/faxread.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT faxread)
    endif()
    install(TARGETS faxread RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT faxread)
endif()
