# Helpers that keep each folder's CMakeLists.txt short.

set(VEXO_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# vexo_library(NAME folder DEPS ... [PRIVATE_DEPS ...] [NO_BATCHES])
# One static library per folder of src/, built from every .cpp under it.
function(vexo_library name)
    cmake_parse_arguments(ARG "NO_BATCHES" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        # A folder whose code is still to come links as an empty library.
        set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        file(WRITE ${empty} "")
        set(sources ${empty})
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${VEXO_WARNINGS})
    # Compiled in batches like the tests (see vexo_test), except where one file alone already
    # takes much of a job's memory (the socket sessions).
    if(NOT ARG_NO_BATCHES)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    target_compile_definitions(${name} PRIVATE VEXO_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
endfunction()

# vexo_test(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT SECONDS] [PROCESSORS N] [COST C]
#           [ENVIRONMENT VAR=VALUE ...])
# A GoogleTest executable; its cases are listed by CTest when the tests run. PROCESSORS is how
# many of CTest's job slots each case takes (1 unless given); COST puts its cases ahead of
# cheaper ones when CTest has no times of its own yet (a fresh build tree).
function(vexo_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS;COST" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${VEXO_WARNINGS})
    # Test files are compiled in batches: the test framework's and the game's headers are read
    # once a batch instead of once a file. A file included into a batch is not the main file,
    # so GCC's warning about types of no linkage in its templates does not apply.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    # Test code is built to be debugged; the code under test keeps the build's optimisation.
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og>)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE VEXO_SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
        VEXO_BINARY_ROOT="${PROJECT_BINARY_DIR}")
    set(timeout)
    if(ARG_TIMEOUT)
        set(timeout TIMEOUT ${ARG_TIMEOUT})
    endif()
    set(processors)
    if(ARG_PROCESSORS)
        set(processors PROCESSORS ${ARG_PROCESSORS})
    endif()
    set(cost)
    if(ARG_COST)
        set(cost COST ${ARG_COST})
    endif()
    set(environment)
    if(ARG_ENVIRONMENT)
        set(environment ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${ARG_LABELS}" ${timeout} ${processors} ${cost} ${environment})
endfunction()

# vexo_bench(NAME SOURCES ... LIBS ...)
function(vexo_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${VEXO_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
endfunction()
