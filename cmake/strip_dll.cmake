# Run by `cmake --install`: strips the installed DLL and keeps its debug
# information beside it in FAX_DLL.debug, which the DLL names in a debug
# link for debuggers. FAX_OBJCOPY, FAX_OBJDUMP and FAX_DLL are set by the
# caller. A DLL without debug information (installed over an earlier
# install, or with --strip) is left alone, so no empty debug file replaces
# a good one.
execute_process(COMMAND ${FAX_OBJDUMP} -h ${FAX_DLL} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
if(NOT sections MATCHES "\\.debug_info")
    return()
endif()
message(STATUS "Stripping: ${FAX_DLL} (debug information in ${FAX_DLL}.debug)")
execute_process(COMMAND ${FAX_OBJCOPY} --only-keep-debug ${FAX_DLL} ${FAX_DLL}.debug COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${FAX_OBJCOPY} --strip-all --add-gnu-debuglink=${FAX_DLL}.debug ${FAX_DLL}
                COMMAND_ERROR_IS_FATAL ANY)
