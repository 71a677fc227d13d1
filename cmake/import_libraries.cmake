# Import libraries of fax.dll for Windows hosts that link it, made from
# fax.def: the decorated stdcall names Fax.h declares, bound to the DLL's
# undecorated exports (-k). The one ld writes with --kill-at holds the
# undecorated names and does not link with Fax.h, so it is replaced. They
# are written in their folder, since dlltool puts the path it is given into
# the library's symbol names.
#   <linker file dir>/libfax.dll.a   mingw (binutils dlltool)
#   <binary dir>/fax.lib             MSVC (llvm-dlltool), when llvm is there
find_program(FAX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)

function(fax_import_libraries target def)
    if(NOT CMAKE_DLLTOOL)
        message(FATAL_ERROR "no dlltool for the Windows toolchain")
    endif()
    set(dll $<TARGET_FILE_NAME:${target}>)
    set(msvc_lib ${CMAKE_CURRENT_BINARY_DIR}/${target}.lib)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_DLLTOOL} -k -d ${def} -D ${dll} -l $<TARGET_LINKER_FILE_NAME:${target}>
        WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:${target}>
        COMMENT "mingw import library of ${target}" VERBATIM)
    if(FAX_LLVM_DLLTOOL)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${FAX_LLVM_DLLTOOL} -m i386 -k -d ${def} -D ${dll} -l ${target}.lib
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            BYPRODUCTS ${msvc_lib}
            COMMENT "MSVC import library of ${target}" VERBATIM)
        set_property(TARGET ${target} PROPERTY FAX_MSVC_IMPORT_LIBRARY ${msvc_lib})
    else()
        message(STATUS "llvm-dlltool not found: no MSVC import library")
    endif()
endfunction()
