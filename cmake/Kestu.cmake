# Conventions shared by every target of our own.
#
# Every folder of the application module is one static library `app_<name>`,
# linked together into the INTERFACE target `app`. All our targets share one
# precompiled header (Qt, protobuf and the standard library), which needs them
# to compile with the same flags: that is what `kestu_common` carries.

add_library(kestu_common INTERFACE)
target_link_libraries(kestu_common INTERFACE
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::WebSockets
    QCoro6::Core
    protobuf::libprotobuf
    nlohmann_json::nlohmann_json
    Threads::Threads)
target_include_directories(kestu_common INTERFACE ${PROJECT_SOURCE_DIR})

# The precompiled header lives in its own small target; the others reuse it.
add_library(kestu_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_link_libraries(kestu_pch PUBLIC kestu_common)
target_precompile_headers(kestu_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/kestu_pch.h)

function(kestu_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Sources compile in unity batches (KESTU_UNITY_BATCH, BuildSpeed.cmake): one
# batch parses the shared headers once for a dozen files. Names at file scope
# (anonymous namespaces, static helpers) must therefore be unique within a
# target; give a helper its file's prefix or move it into the class it serves.
function(kestu_own_target target)
    target_link_libraries(${target} PUBLIC kestu_common)
    kestu_warnings(${target})
    target_precompile_headers(${target} REUSE_FROM kestu_pch)
    if(KESTU_UNITY_BATCH GREATER 0)
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTU_UNITY_BATCH})
        # In a batch every source is an included file, so GCC takes the frame
        # of a coroutine that holds a local lambda or a file-scope helper type
        # for a header type with a field of no linkage: a false alarm here.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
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

# kestu_test(<name> SOURCES ... [DEPENDS ...])
# One test program per source folder, registered with CTest.
function(kestu_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(test_${name} ${ARG_SOURCES})
    kestu_own_target(test_${name})
    target_link_libraries(test_${name} PRIVATE kestu_test_support ${ARG_DEPENDS}
        GTest::gtest GTest::gmock)
    # Listed when ctest runs, not after each link: the build runs no test program.
    gtest_discover_tests(test_${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# kestu_bench(<name> SOURCES ... [DEPENDS ...])
function(kestu_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(bench_${name} ${ARG_SOURCES})
    kestu_own_target(bench_${name})
    target_link_libraries(bench_${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
endfunction()
