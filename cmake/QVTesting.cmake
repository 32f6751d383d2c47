# The test functions (qv_test, qv_test_folder, qv_fuzz). Without tests
# (QV_BUILD_TESTS=OFF, what run.sh builds) they are defined to declare
# nothing, and nothing of GoogleTest is configured.
if(NOT QV_BUILD_TESTS)
  function(qv_test)
  endfunction()
  function(qv_test_folder)
  endfunction()
  function(qv_fuzz)
  endfunction()
  return()
endif()

enable_testing()

# GoogleTest is built from the sources Debian ships, so that it carries the
# same sanitizer instrumentation as the code under test.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Like the cases themselves (qv_test), the frameworks need no
  # optimisation; gtest-all.cc alone takes half a minute at -O2.
  foreach(framework gtest gtest_main gmock gmock_main)
    target_compile_options(${framework} PRIVATE -O0)
  endforeach()
else()
  find_package(GTest REQUIRED)
  add_library(gtest_main ALIAS GTest::gtest_main)
  add_library(gmock ALIAS GTest::gmock)
endif()
include(GoogleTest)

# qv_test(<name> SOURCES <src...> [DEPS <qv libraries...>] [LIBS <external...>]
#         [LABELS <labels...>] [TIMEOUT <seconds>] [RESOURCE_LOCK <locks...>]
#         [NETNS <hosts> [NETNS_SECOND_NET]] [ENVIRONMENT_MODIFICATION <changes...>])
# One executable per group of related cases. The cases of a group labelled
# "integration" or "e2e" become a CTest test each; any other group is one CTest
# test that runs its cases in one process. Both carry the group's labels.
# Label "unit" needs nothing outside the process;
# "threads", "integration" and "e2e" are also run under ThreadSanitizer.
# NETNS runs every case inside fresh network namespaces (tools/netns/with-netns
# as the target's emulator: listing the cases still runs without namespaces)
# and labels the group "integration". ENVIRONMENT_MODIFICATION is CTest's
# property of that name, for each of the group's tests.
#
# The ThreadSanitizer configuration (QV_THREADS_ONLY) builds only the groups
# that carry one of QV_TSAN_LABELS: the cases where threads meet, and the
# integration and end-to-end cases, where real servers, sockets and capture
# run the threads as the application does. Plain unit groups are left to the
# AddressSanitizer configuration, which keeps the second build small.
set(QV_TSAN_LABELS threads integration e2e)
function(qv_test name)
  cmake_parse_arguments(ARG "NETNS_SECOND_NET" "TIMEOUT;NETNS"
                        "SOURCES;DEPS;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT_MODIFICATION" ${ARGN})
  if(ARG_NETNS AND NOT "integration" IN_LIST ARG_LABELS)
    list(APPEND ARG_LABELS integration)
  endif()
  if(QV_FUZZ)
    return()
  endif()
  if(QV_THREADS_ONLY)
    set(runs_under_tsan FALSE)
    foreach(label ${QV_TSAN_LABELS})
      if(label IN_LIST ARG_LABELS)
        set(runs_under_tsan TRUE)
      endif()
    endforeach()
    if(NOT runs_under_tsan)
      return()
    endif()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # ThreadSanitizer runs the code several times slower; the bound is there
  # to end a hung case, not to judge speed.
  if(QV_SANITIZE MATCHES "thread")
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  qv_link(${name} ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} gmock gtest_main qv_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # The cases' own code is built without optimisation: it only drives and
  # checks the libraries, which keep their build type's, and the suite's
  # configurations compile about three times faster (GoogleTest's and
  # GoogleMock's templates dominate a test file's compile time).
  target_compile_options(${name} PRIVATE -O0)
  # A group's files are compiled together, up to eight to a unit: each file
  # alone compiles the frameworks' and the standard library's templates again,
  # about half of its time. So names at a test file's top level, in its
  # anonymous namespace too, are the group's: they must differ between the
  # group's files.
  # (GCC's warning about a fixture in an anonymous namespace deriving from
  # another is meant for headers; a unit includes the files it compiles.)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  if(ARG_NETNS)
    set(emulator ${PROJECT_SOURCE_DIR}/tools/netns/with-netns --hosts ${ARG_NETNS})
    if(ARG_NETNS_SECOND_NET)
      list(APPEND emulator --second-net)
    endif()
    list(APPEND emulator --)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  endif()
  if("integration" IN_LIST ARG_LABELS OR "e2e" IN_LIST ARG_LABELS)
    qv_test_each_case(${name})
  else()
    qv_test_in_one_process(${name})
  endif()
endfunction()

# The two ways a group's cases become CTest tests. Both read qv_test's
# parsed arguments (ARG_LABELS, ARG_TIMEOUT, ARG_RESOURCE_LOCK and
# ARG_ENVIRONMENT_MODIFICATION) from its scope.

# A group of cases that need nothing outside the process runs as one test:
# its cases take milliseconds, and a process of their own each costs far more
# (under the sanitizers the start and the leak check at exit alone take 0.1 to
# 0.5 s of CPU a process, most of the suite's time on a small machine). A
# failed case is named in the group's output. The bound is the whole group's.
function(qv_test_in_one_process name)
  add_test(NAME ${name} COMMAND ${name})
  math(EXPR timeout "${ARG_TIMEOUT} * 3")
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${timeout})
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  if(ARG_ENVIRONMENT_MODIFICATION)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION "${ARG_ENVIRONMENT_MODIFICATION}")
  endif()
endfunction()

# The cases of a group that meets the outside (servers, devices, network
# namespaces, the application) are each a test of their own, which ctest runs
# side by side, each with the group's bound.
function(qv_test_each_case name)
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    TEST_LIST ${name}_TESTS
    DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests re-splits its PROPERTIES on the way to the tests,
  # which turns LABELS "unit;threads" into the label "unit" alone (and loses
  # the TIMEOUT after it). The properties are set instead by a script that
  # ctest reads after the discovered tests, which names them in ${name}_TESTS.
  set(props "LABELS \"${ARG_LABELS}\" TIMEOUT ${ARG_TIMEOUT}")
  if(ARG_RESOURCE_LOCK)
    string(APPEND props " RESOURCE_LOCK \"${ARG_RESOURCE_LOCK}\"")
  endif()
  if(ARG_ENVIRONMENT_MODIFICATION)
    string(APPEND props " ENVIRONMENT_MODIFICATION \"${ARG_ENVIRONMENT_MODIFICATION}\"")
  endif()
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${props_file}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${props})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()

# qv_fuzz(<name> SOURCES <src...> DEPS <qv libraries...> [LIBS <external...>] [RUNS <n>])
# A libFuzzer target for a parser of outside input. libFuzzer comes with clang
# only, so fuzz targets exist in the clang configuration (QV_FUZZ=ON), where
# every object is built with coverage instrumentation. Each target starts
# from its stored inputs, the folder corpus/<name> beside its CMakeLists.txt
# (real messages of each form, written by scripts/fuzz-seeds.py, and the
# inputs of past findings), with the dictionary corpus/<name>.dict when there
# is one.
# Each target is a CTest test labelled "fuzz" that runs through
# scripts/fuzz-target.sh, which only reads the stored inputs (what the run
# adds and finds goes to a folder of the build tree): it replays every stored
# input, then explores for RUNS executions (QV_FUZZ_RUNS unless given; a slow
# target asks for fewer, about ten seconds' worth on a loaded machine) from
# the fixed seed QV_FUZZ_SEED, so that the suite gives the same verdict on
# every run of the same tree. Compare tracing is off in these runs: it feeds
# the compared values into the mutations, among them heap addresses, which
# differ from one run to the next. (A target whose code draws random ids, as
# the session stanzas' session manager does, still strays a little.) The
# open-ended runs, from random seeds and with compare tracing, are
# scripts/fuzz.sh's.
set(QV_FUZZ_RUNS 100000 CACHE STRING "Executions each fuzz target explores in the suite")
set(QV_FUZZ_SEED 1 CACHE STRING "libFuzzer seed of the suite's fuzz runs")
if(QV_FUZZ AND NOT TARGET fuzz_all)
  add_custom_target(fuzz_all)
endif()
function(qv_fuzz name)
  if(NOT QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "RUNS" "SOURCES;DEPS;LIBS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS ${QV_FUZZ_RUNS})
  endif()
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "fuzz target ${name} has no seeds: ${seeds} is missing")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  qv_link(${name} ${ARG_DEPS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qv_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_all ${name})
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz-target.sh $<TARGET_FILE:${name}> ${seeds}
            ${CMAKE_CURRENT_BINARY_DIR}/${name}-run
            -runs=${ARG_RUNS} -seed=${QV_FUZZ_SEED} -use_cmp=0 -print_final_stats=1)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# qv_test_folder(<prefix> DEPS <qv libraries...> [LIBS <external...>])
# The usual groups of a test folder: every *_test.cpp in it becomes
# <prefix>_unit_tests (label unit), except *_threads_test.cpp, which become
# <prefix>_threads_tests (labels unit and threads, also run under
# ThreadSanitizer).
function(qv_test_folder prefix)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB unit_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(FILTER unit_tests EXCLUDE REGEX "_threads_test\\.cpp$")
  file(GLOB thread_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_threads_test.cpp)
  if(unit_tests)
    qv_test(${prefix}_unit_tests SOURCES ${unit_tests} DEPS ${ARG_DEPS} LIBS ${ARG_LIBS}
            LABELS unit)
  endif()
  if(thread_tests)
    qv_test(${prefix}_threads_tests SOURCES ${thread_tests} DEPS ${ARG_DEPS} LIBS ${ARG_LIBS}
            LABELS unit threads)
  endif()
endfunction()
