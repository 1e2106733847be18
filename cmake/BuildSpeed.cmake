# What keeps a clean build short on a two-core machine: clang (scripts/build
# picks it), a fast linker, debug information kept out of the link, and (in
# Kestu.cmake) unity batches, the precompiled headers, test code at -O0 and
# moc only where a target declares a QObject.

# mold, else lld; GNU ld spends most of a test program's link on debug sections.
include(CheckCXXSourceCompiles)
foreach(_linker mold lld)
    find_program(KESTU_LD_${_linker} ld.${_linker})
    if(KESTU_LD_${_linker})
        set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${_linker})
        check_cxx_source_compiles("int main() { return 0; }" KESTU_LINKS_WITH_${_linker})
        unset(CMAKE_REQUIRED_LINK_OPTIONS)
        if(KESTU_LINKS_WITH_${_linker})
            add_link_options(-fuse-ld=${_linker})
            break()
        endif()
    endif()
endforeach()

# Debug information: "split" keeps it in .dwo files beside the objects, so the
# linker never copies it; "min" (-g1, line tables only) keeps stack traces'
# files and lines; "none" is for a machine that only runs the tests (CI),
# whose disk may be small: it takes a third of min's; "full" is the
# compiler's default.
set(KESTU_DEBUG_INFO "split" CACHE STRING "Debug information: split, min, none or full")
set_property(CACHE KESTU_DEBUG_INFO PROPERTY STRINGS split min none full)
if(KESTU_DEBUG_INFO STREQUAL "split")
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-gsplit-dwarf>)
elseif(KESTU_DEBUG_INFO STREQUAL "min")
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-g1>)
    # Nearly two hundred programs each carry their own copy of the line
    # tables: compressed, a build takes about half the disk.
    add_link_options(LINKER:--compress-debug-sections=zlib)
elseif(KESTU_DEBUG_INFO STREQUAL "none")
    # Nor a symbol table: the dynamic symbols stay, so libraries opened at
    # run time still resolve their names.
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-g0>)
    add_link_options(LINKER:--strip-all)
elseif(NOT KESTU_DEBUG_INFO STREQUAL "full")
    message(FATAL_ERROR "KESTU_DEBUG_INFO is split, min, none or full, not '${KESTU_DEBUG_INFO}'")
endif()

# Thin archives: a library names its objects instead of holding a second copy.
foreach(_lang C CXX)
    set(CMAKE_${_lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${_lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# Our own targets compile their sources in batches of this many (0: one by one).
# A machine that only builds the benchmarks to see that they compile (CI
# runs none of them) compiles their code as test code, unoptimised: the
# figures of such a build mean nothing, and its code takes half the time.
option(KESTU_BENCH_BUILD_ONLY "Compile the benchmarks unoptimised; their figures mean nothing then" OFF)
set(KESTU_UNITY_BATCH 12 CACHE STRING "Sources per unity batch of our own targets; 0 turns batching off")
