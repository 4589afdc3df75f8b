# The core's parts: one static library a folder, each linking only the parts it stands on, and a
# step of every build that holds each file's #include lines against them (cmake/CheckWalls.cmake).
#
# veldorik_part(NAME [USES PART...] [SOURCES FILE...])
#   The folder NAME/ beside the calling CMakeLists.txt is a part standing on the parts USES names
#   and on everything they stand on. Those must be declared already: the order of the
#   declarations is the order of the floors, so no circle can be written. With SOURCES (paths
#   inside NAME/) it makes the static library veldorik_NAME, linking the libraries of the parts it
#   stands on; without, the part is a named place with its walls, for code to come.
# veldorik_walls(TARGET)
#   Ends the declarations: writes the walls, adds the build step that checks them and makes every
#   part's library wait for it, and makes TARGET an INTERFACE library over all the parts, the one
#   the front ends link.

set(VELDORIK_WALLS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckWalls.cmake)

function(veldorik_part name)
  cmake_parse_arguments(P "" "" "USES;SOURCES" ${ARGN})
  get_property(parts GLOBAL PROPERTY VELDORIK_PARTS)
  if(name IN_LIST parts)
    message(FATAL_ERROR "veldorik_part: ${name} is declared twice")
  endif()
  set(below)
  foreach(used IN LISTS P_USES)
    if(NOT used IN_LIST parts)
      message(FATAL_ERROR "veldorik_part: ${name} uses ${used}, which is not declared before it")
    endif()
    get_property(under GLOBAL PROPERTY VELDORIK_PART_${used}_BELOW)
    list(APPEND below ${used} ${under})
  endforeach()
  list(REMOVE_DUPLICATES below)
  list(SORT below)
  set_property(GLOBAL APPEND PROPERTY VELDORIK_PARTS ${name})
  set_property(GLOBAL PROPERTY VELDORIK_PART_${name}_BELOW "${below}")
  set_property(GLOBAL PROPERTY VELDORIK_PART_${name}_SOURCES "${P_SOURCES}")
  if(NOT P_SOURCES)
    return()
  endif()
  list(TRANSFORM P_SOURCES PREPEND ${name}/)
  add_library(veldorik_${name} STATIC ${P_SOURCES})
  target_include_directories(veldorik_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(veldorik_${name} PUBLIC veldorik_options)
  foreach(used IN LISTS P_USES)
    if(TARGET veldorik_${used})
      target_link_libraries(veldorik_${name} PUBLIC veldorik_${used})
    endif()
  endforeach()
endfunction()

function(veldorik_walls target)
  get_property(parts GLOBAL PROPERTY VELDORIK_PARTS)
  set(walls "# Made by veldorik_walls() (cmake/Parts.cmake).\n")
  string(APPEND walls "set(VELDORIK_WALLS_DECLARED \"${CMAKE_CURRENT_LIST_FILE}\")\n")
  string(APPEND walls "set(VELDORIK_PARTS ${parts})\n")
  set(libraries)
  foreach(part IN LISTS parts)
    get_property(below GLOBAL PROPERTY VELDORIK_PART_${part}_BELOW)
    get_property(sources GLOBAL PROPERTY VELDORIK_PART_${part}_SOURCES)
    string(APPEND walls "set(VELDORIK_PART_${part}_BELOW ${below})\n"
                        "set(VELDORIK_PART_${part}_SOURCES ${sources})\n")
    if(TARGET veldorik_${part})
      list(APPEND libraries veldorik_${part})
    endif()
  endforeach()
  set(walls_file ${CMAKE_CURRENT_BINARY_DIR}/Walls.cmake)
  file(CONFIGURE OUTPUT ${walls_file} CONTENT "${walls}")

  # Every file of the folder, so that a new one is checked from the first build that sees it.
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/walls.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DWALLS=${walls_file} -DROOT=${CMAKE_CURRENT_SOURCE_DIR}
            -DSTAMP=${stamp} -P ${VELDORIK_WALLS_SCRIPT}
    DEPENDS ${files} ${walls_file} ${VELDORIK_WALLS_SCRIPT}
    COMMENT "Checking the includes of ${CMAKE_CURRENT_SOURCE_DIR} against its parts' floors"
    VERBATIM)
  add_custom_target(${target}_walls DEPENDS ${stamp})
  add_library(${target} INTERFACE)
  foreach(library IN LISTS libraries)
    add_dependencies(${library} ${target}_walls)
    target_link_libraries(${target} INTERFACE ${library})
  endforeach()
endfunction()
