# ccache in front of the compiler; the sloppiness settings let it cache
# translation units that use the shared precompiled header.
find_program(KESTU_CCACHE ccache)
if(KESTU_CCACHE)
    set(_launcher ${CMAKE_COMMAND} -E env
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        ${KESTU_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()
