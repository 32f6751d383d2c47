# Shared helpers for the libraries in bridges/.
#
# These libraries are opened at run time with dlopen, by full path, from the
# folder of the executable that loads them. They are therefore not linked into
# anything: each executable that loads them gets a copy placed beside it by
# qv_copy_bridges(). (The build keeps the usual per-folder output directories
# so that test executables of different folders can sit beside different
# libraries, e.g. a fake bridge under the real name.)
include_guard(GLOBAL)

# qv_bridge_library(<target> SOURCES <src...> [OUTPUT_NAME <file name without .so>]
#                   [OUTPUT_DIRECTORY <dir>] [LIBS <libs...>])
# A plain SHARED library whose symbols are hidden unless marked for export.
function(qv_bridge_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE qv_warnings ${ARG_LIBS})
  # An unresolved symbol must fail the link, not the later dlopen.
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# qv_copy_bridges(<target>): keeps copies of QVx264Bridge.so and
# libbrx_crypto.so next to the executable <target>. The copy is a target of
# its own that runs at every build (copy_if_different keeps it cheap): a
# POST_BUILD step would miss a library rebuilt without the executable being
# relinked.
function(qv_copy_bridges target)
  set(copy_target ${target}_copy_bridges)
  add_custom_target(${copy_target}
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            $<TARGET_FILE:QVx264Bridge> $<TARGET_FILE:brx_crypto> $<TARGET_FILE_DIR:${target}>
    COMMENT "Bridge libraries beside ${target}"
    VERBATIM)
  add_dependencies(${copy_target} QVx264Bridge brx_crypto)
  add_dependencies(${target} ${copy_target})
endfunction()
