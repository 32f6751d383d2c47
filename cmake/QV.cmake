# Project-wide helpers for component libraries.
#
# Every folder is one OBJECT library. Object files are linked only into the
# targets that link the object library directly, so a binary links the whole
# closure of the libraries it uses (qv_link). Nothing is dropped by the
# linker: factories that register themselves from static initialisers are
# always present in every binary that links their folder.

add_library(qv_warnings INTERFACE)
target_compile_options(qv_warnings INTERFACE
  -Wall -Wextra -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)

# qv_library(<name> SOURCES <src...> [DEPS <qv libraries...>] [LIBS <external targets...>])
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A folder whose first sources are still to come: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)
    set_property(TARGET ${name} PROPERTY QV_DEPS ${ARG_DEPS})
    return()
  endif()
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)
  target_link_libraries(${name} PRIVATE qv_warnings)
  set_property(TARGET ${name} PROPERTY QV_DEPS ${ARG_DEPS})
endfunction()

function(_qv_closure out)
  set(result "")
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending item)
    if(NOT item IN_LIST result)
      list(APPEND result ${item})
      get_property(deps TARGET ${item} PROPERTY QV_DEPS)
      list(APPEND pending ${deps})
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# qv_link(<target> <qv libraries...>): links the libraries and everything they
# depend on, object files included.
function(qv_link target)
  _qv_closure(all ${ARGN})
  target_link_libraries(${target} PRIVATE ${all})
endfunction()
