# The layers of the game as build targets, and the poison headers that turn a broken
# house rule into a compile error.
#
# Every header of ours is included from the source root ("backends/sdl/desktop.hpp") and
# every third-party header sits in /usr/include, so include paths alone cannot keep a
# layer away from what it may not use. Instead each layer gets, first on its include path,
# a generated folder of headers that shadow everything it may not use, each one an
# #error naming the rule. The folders are rebuilt at configure time from the same
# globs that collect the sources, so a header someone adds to a folder is covered at the
# next build without edits here.

# qm_layer(<target> DIRS <folder>... [USES <layer>...] [LINKS <library>...]
#          [THIRD_PARTY <set>...])
#   DIRS        folders whose .cpp files build the target and whose headers are its own
#   USES        layers whose headers and code it may use (also linked publicly)
#   LINKS       other libraries it links publicly
#   THIRD_PARTY poison sets (see QM_POISON_SETS) it may include
function(qm_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "DIRS;USES;LINKS;THIRD_PARTY")
  set(sources)
  set(headers)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB_RECURSE found_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    file(GLOB_RECURSE found_hdr CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.hpp)
    list(APPEND sources ${found_src})
    list(APPEND headers ${found_hdr})
  endforeach()
  # main() is the executable's, never a library's.
  list(FILTER sources EXCLUDE REGEX "/app/main\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} ${scope} qm_warnings ${L_USES} ${L_LINKS})
  set_property(GLOBAL APPEND PROPERTY QM_LAYERS ${target})
  set_property(GLOBAL PROPERTY QM_LAYER_HEADERS_${target} ${headers})
  set_property(GLOBAL PROPERTY QM_LAYER_USES_${target} ${L_USES})
  set_property(GLOBAL PROPERTY QM_LAYER_THIRD_PARTY_${target} ${L_THIRD_PARTY})
endfunction()

# Headers of a third-party library, as a game file could spell them, under a set name.
# qm_poison_set(<set> "<what the library is for and where it belongs>" <header>...)
function(qm_poison_set name rule)
  set_property(GLOBAL APPEND PROPERTY QM_POISON_SETS ${name})
  set_property(GLOBAL PROPERTY QM_POISON_RULE_${name} "${rule}")
  set_property(GLOBAL PROPERTY QM_POISON_HEADERS_${name} ${ARGN})
endfunction()

# Every header in a system folder, spelt both bare and with the folder's prefix
# (<SDL.h> and <SDL2/SDL.h>).
function(qm_system_headers out prefix)
  set(found)
  foreach(dir IN LISTS ARGN)
    file(GLOB names RELATIVE ${dir} ${dir}/*.h)
    foreach(name IN LISTS names)
      list(APPEND found ${name} ${prefix}/${name})
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(qm_layer_closure out target)
  set(seen ${target})
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo current)
    get_property(uses GLOBAL PROPERTY QM_LAYER_USES_${current})
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST seen)
        list(APPEND seen ${used})
        list(APPEND todo ${used})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(qm_write_poison path text)
  # Rewritten only when it changes, so a reconfigure does not rebuild everything.
  set(content "#error \"${text}\"\n")
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

# Called once every layer is declared: writes each layer's poison folder, and makes a
# quoted include that climbs out of its folder ("../x.hpp", which the compiler finds
# beside the including file before any poison folder) stop the build of every layer.
function(qm_seal_layers)
  get_property(layers GLOBAL PROPERTY QM_LAYERS)
  set(scanned)
  foreach(dir engine backends game app server web tools tests bench fuzz)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.hpp
         ${PROJECT_SOURCE_DIR}/${dir}/*.h ${PROJECT_SOURCE_DIR}/${dir}/*.cc)
    list(APPEND scanned ${found})
  endforeach()
  set(scan ${PROJECT_SOURCE_DIR}/cmake/no_parent_includes.sh)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/no_parent_includes.stamp
    COMMAND ${scan} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/no_parent_includes.stamp
    DEPENDS ${scan} ${scanned}
    COMMENT "Looking for quoted includes that climb out of their folder"
    VERBATIM)
  add_custom_target(qm_include_rules DEPENDS ${PROJECT_BINARY_DIR}/no_parent_includes.stamp)
  get_property(sets GLOBAL PROPERTY QM_POISON_SETS)
  foreach(target IN LISTS layers)
    set(root ${PROJECT_BINARY_DIR}/poison/${target})
    set(written)
    qm_layer_closure(allowed ${target})
    # Another layer's own headers.
    foreach(other IN LISTS layers)
      if(other IN_LIST allowed)
        continue()
      endif()
      get_property(headers GLOBAL PROPERTY QM_LAYER_HEADERS_${other})
      foreach(header IN LISTS headers)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
        qm_write_poison(${root}/${rel}
          "${target} may not include ${rel}: it belongs to ${other}, which ${target} does not use (see docs/architecture.md)")
        list(APPEND written ${rel})
      endforeach()
    endforeach()
    # Third-party libraries.
    get_property(may GLOBAL PROPERTY QM_LAYER_THIRD_PARTY_${target})
    foreach(set IN LISTS sets)
      if(set IN_LIST may)
        continue()
      endif()
      get_property(rule GLOBAL PROPERTY QM_POISON_RULE_${set})
      get_property(headers GLOBAL PROPERTY QM_POISON_HEADERS_${set})
      foreach(rel IN LISTS headers)
        qm_write_poison(${root}/${rel} "${target} may not include <${rel}>: ${rule} (see docs/architecture.md)")
        list(APPEND written ${rel})
      endforeach()
    endforeach()
    # Drop poison left from headers that were removed or rules that changed.
    if(EXISTS ${root})
      file(GLOB_RECURSE existing RELATIVE ${root} ${root}/*)
      foreach(rel IN LISTS existing)
        if(NOT rel IN_LIST written)
          file(REMOVE ${root}/${rel})
        endif()
      endforeach()
    endif()
    add_dependencies(${target} qm_include_rules)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      # BEFORE and not SYSTEM: searched ahead of the source root and of /usr/include.
      target_include_directories(${target} BEFORE PRIVATE ${root})
    endif()
  endforeach()
endfunction()
