# Read by CTest for the tests that send real media over loopback, which ask
# for several processors (PROCESSORS). CTest runs as many tests side by side
# as it has slots (scripts/test: one per core) and gives a test that asks for
# more than it has every slot. Such a test waits until every slot is free,
# and while other tests remain, one of them always holds a slot: on two cores
# the media tests ran last, alone and one after another, each with a core
# that one test of real media leaves mostly idle.
#
# Where there are no more cores than a media test asks for, it therefore
# takes one slot, and the media tests take turns among themselves (one lock),
# so that each runs beside one other test, never beside another media test.
# With more cores nothing changes.
#
# kestu_media_slots(PROCESSORS n TESTS name...)
function(kestu_media_slots)
    cmake_parse_arguments(ARG "" "PROCESSORS" "TESTS" ${ARGN})
    if(NOT ARG_TESTS)
        return()
    endif()
    # nproc counts the cores this process may run on (taskset, CI's share),
    # as scripts/test does; read once per run.
    get_property(cores GLOBAL PROPERTY KESTU_TEST_CORES)
    if(NOT cores)
        execute_process(COMMAND nproc OUTPUT_VARIABLE cores OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE failed ERROR_QUIET)
        if(failed OR NOT cores MATCHES "^[0-9]+$")
            cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
        endif()
        set_property(GLOBAL PROPERTY KESTU_TEST_CORES ${cores})
    endif()
    if(cores GREATER ARG_PROCESSORS)
        return()
    endif()
    set_tests_properties(${ARG_TESTS} PROPERTIES PROCESSORS 1 RESOURCE_LOCK kestu_real_media)
endfunction()
