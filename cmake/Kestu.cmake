# Conventions shared by every target of our own.
#
# Every folder of the application module is one static library `app_<name>`,
# linked together into the INTERFACE target `app`. Our targets share two
# precompiled headers (the standard library, Qt, QCoro, JSON and the wire
# schema; for test code the test frameworks too), which need them to compile
# with the same flags: that is what `kestu_common` carries.

add_library(kestu_common INTERFACE)
target_link_libraries(kestu_common INTERFACE
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::WebSockets
    QCoro6::Core
    protobuf::libprotobuf
    kestu_proto
    nlohmann_json::nlohmann_json
    Threads::Threads)
target_include_directories(kestu_common INTERFACE ${PROJECT_SOURCE_DIR})

# Test code (test programs, their support library, the screenshot tool)
# compiles without optimisation: it is a third of the code and needs none of
# the speed. What it tests, the application's libraries, keeps the build
# type's optimisation.
set(KESTU_TEST_CODE_OPTIONS -O0)

# A build under AddressSanitizer (scripts/test-asan) instruments only the
# targets named here, the code whose memory faults it is there to catch; the
# rest is built plainly, and every program links the sanitizer's runtime.
# Empty (the default): nothing is instrumented.
set(KESTU_ASAN_TARGETS "" CACHE STRING "Targets compiled under AddressSanitizer (a list)")
# Their flags, after the build type's (an optimisation level here is theirs
# alone; test code keeps its own).
set(KESTU_ASAN_OPTIONS "-fsanitize=address;-fno-omit-frame-pointer" CACHE STRING
    "Compile options of the targets in KESTU_ASAN_TARGETS (a list)")
if(KESTU_ASAN_TARGETS)
    add_link_options(-fsanitize=address)
endif()

# The precompiled headers live in small targets of their own; the others
# reuse them. Test code has its own, since clang refuses a header
# precompiled with other optimisation settings; instrumented code too, for
# the same reason. <prefix>pch and <prefix>test_pch.
function(kestu_pch_targets prefix)
    add_library(${prefix}pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
    target_link_libraries(${prefix}pch PUBLIC kestu_common)
    target_compile_options(${prefix}pch PRIVATE ${ARGN})
    target_precompile_headers(${prefix}pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/kestu_pch.h)

    add_library(${prefix}test_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
    target_link_libraries(${prefix}test_pch PUBLIC kestu_common GTest::gtest GTest::gmock)
    # Qt Test's include folders but not its definitions: those name each test
    # program's own folders, which differ from the header's.
    target_include_directories(${prefix}test_pch PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${prefix}test_pch PRIVATE ${ARGN} ${KESTU_TEST_CODE_OPTIONS})
    target_precompile_headers(${prefix}test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/kestu_test_pch.h)
endfunction()
kestu_pch_targets(kestu_)
if(KESTU_ASAN_TARGETS)
    kestu_pch_targets(kestu_asan_ ${KESTU_ASAN_OPTIONS})
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # A precompiled header that remembers its headers' times cannot come
    # out of ccache: the objects that use it would call it stale.
    target_compile_options(kestu_common INTERFACE "SHELL:-Xclang -fno-pch-timestamp")
endif()

function(kestu_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# AUTOMOC costs a target a moc scan and a compiled moc file even when it
# declares no QObject, and most tests and benchmarks declare none. Called at
# the end of the target's folder, once every source is listed, it switches
# AUTOMOC off where no source, nor the header beside one, needs moc.
function(kestu_automoc_where_needed target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
        cmake_path(REPLACE_EXTENSION source LAST_ONLY .h OUTPUT_VARIABLE header)
        foreach(file IN ITEMS ${source} ${header})
            if(EXISTS ${file} AND NOT IS_DIRECTORY ${file})
                file(STRINGS ${file} needs REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|moc_" LIMIT_COUNT 1)
                if(needs)
                    return()
                endif()
            endif()
        endforeach()
    endforeach()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# Sources compile in unity batches (KESTU_UNITY_BATCH, BuildSpeed.cmake): one
# batch parses the shared headers once for a dozen files. Names at file scope
# (anonymous namespaces, static helpers) must therefore be unique within a
# target; give a helper its file's prefix or move it into the class it serves.
# TEST_CODE: the target is test code (see KESTU_TEST_CODE_OPTIONS).
function(kestu_own_target target)
    cmake_parse_arguments(ARG "TEST_CODE" "" "" ${ARGN})
    target_link_libraries(${target} PUBLIC kestu_common)
    set(pch kestu_)
    if(target IN_LIST KESTU_ASAN_TARGETS)
        target_compile_options(${target} PRIVATE ${KESTU_ASAN_OPTIONS})
        set(pch kestu_asan_)
    endif()
    set_property(TARGET ${target} PROPERTY KESTU_OWN_TARGET ON)
    kestu_warnings(${target})
    # EVAL puts the name in now: a deferred call reads its variables when it runs.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kestu_automoc_where_needed [[${target}]])")
    if(ARG_TEST_CODE)
        target_compile_options(${target} PRIVATE ${KESTU_TEST_CODE_OPTIONS})
        # The test frameworks' flags, which their precompiled headers need.
        target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
        target_precompile_headers(${target} REUSE_FROM ${pch}test_pch)
    else()
        target_precompile_headers(${target} REUSE_FROM ${pch}pch)
    endif()
    if(KESTU_UNITY_BATCH GREATER 0)
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTU_UNITY_BATCH})
        # In a batch every source is an included file, so GCC takes the frame
        # of a coroutine that holds a local lambda or a file-scope helper type
        # for a header type with a field of no linkage: a false alarm here.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
endfunction()

# kestu_module(<name> SOURCES ... [DEPENDS ...])
# One folder of the application module, built as the static library app_<name>.
function(kestu_module name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(app_${name} STATIC ${ARG_SOURCES})
    kestu_own_target(app_${name})
    if(ARG_DEPENDS)
        target_link_libraries(app_${name} PUBLIC ${ARG_DEPENDS})
    endif()
    set_property(GLOBAL APPEND PROPERTY KESTU_APP_MODULES app_${name})
endfunction()

# Where the demo world's videos and sounds are kept between processes: the
# scene checks' folder beside velk-screenshot (tests/scenes/scene_checks.py).
set(KESTU_DEMO_MEDIA_CACHE ${CMAKE_BINARY_DIR}/tools/scene-media)

# kestu_test(<name> SOURCES ... [DEPENDS ...] [PROCESSORS n])
# One test program per source folder, registered with CTest. PROCESSORS is for
# programs whose every test keeps several cores busy (real media over
# loopback): CTest then runs fewer of them side by side.
function(kestu_test name)
    cmake_parse_arguments(ARG "" "PROCESSORS" "SOURCES;DEPENDS" ${ARGN})
    if(NOT ARG_PROCESSORS)
        set(ARG_PROCESSORS 1)
    endif()
    add_executable(test_${name} ${ARG_SOURCES})
    kestu_own_target(test_${name} TEST_CODE)
    target_link_libraries(test_${name} PRIVATE kestu_test_support ${ARG_DEPENDS})
    # The calls' and devices' stacks as the program takes them, modules opened
    # on first use (platform/media_modules.h): CTest starts a process per
    # test, and most never make a call, yet each would map and relocate
    # GStreamer, Qt Multimedia and the sound server's client at its start.
    set_target_properties(test_${name} PROPERTIES KESTU_LAZY_MEDIA ON)
    # Of the libraries on the link line, only those the program calls are
    # loaded (the test support's Qt Test, X11 and others were loaded by
    # programs that never call them); and only the code reachable from the
    # program is kept, which halves it and the load-time relocations its
    # start applies.
    target_link_options(test_${name} PRIVATE LINKER:--as-needed LINKER:--gc-sections)
    # Listed when ctest runs, not after each link: the build runs no test program.
    # A test that hangs fails after ten minutes instead of holding the run.
    gtest_discover_tests(test_${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" PROCESSORS ${ARG_PROCESSORS} TIMEOUT 600)
    # Read by CTest after the listing above, with the list of this program's
    # tests at hand: a test that seeds the demo world takes the videos and
    # sounds ffmpeg made for an earlier one (the scene checks' folder), and
    # the slowest tests get their cost (test_costs.cmake); on a machine of
    # few cores a program of several processors takes one slot at a time
    # (media_slots.cmake).
    set(slots "")
    if(ARG_PROCESSORS GREATER 1)
        string(CONCAT slots
            "  include(\"${PROJECT_SOURCE_DIR}/tests/media_slots.cmake\")\n"
            "  kestu_media_slots(PROCESSORS ${ARG_PROCESSORS} TESTS \${test_${name}_TESTS})\n")
    endif()
    set(extra ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_properties.cmake)
    file(WRITE ${extra}
        "if(test_${name}_TESTS)\n"
        "  set_tests_properties(\${test_${name}_TESTS} PROPERTIES ENVIRONMENT_MODIFICATION\n"
        "      \"VELK_DEMO_MEDIA_CACHE=set:${KESTU_DEMO_MEDIA_CACHE}\")\n"
        "  include(\"${PROJECT_SOURCE_DIR}/tests/test_costs.cmake\")\n"
        "${slots}"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${extra})
endfunction()

# A benchmark's own code (its program, the fake server it links): optimised
# like what it measures, or test code with KESTU_BENCH_BUILD_ONLY.
function(kestu_bench_target target)
    if(KESTU_BENCH_BUILD_ONLY)
        kestu_own_target(${target} TEST_CODE)
    else()
        kestu_own_target(${target})
    endif()
endfunction()

# kestu_bench(<name> SOURCES ... [DEPENDS ...])
function(kestu_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(bench_${name} ${ARG_SOURCES})
    kestu_bench_target(bench_${name})
    target_link_libraries(bench_${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
endfunction()
