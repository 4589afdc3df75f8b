# The walls between the core's parts (cmake/CheckWalls.cmake) over a small tree of five parts,
# one case a tree: what must pass, and each way a file can break a wall, with the file, line
# and include the failure must name.
#   cmake -DSCRIPT=<CheckWalls.cmake> -DWORK=<an empty folder> -P walls_cases.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
set(failures)

# base <- net <- live <- {html, api}: html and api stand on one floor, beside each other.
function(make_tree root)
  file(WRITE "${root}/walls.cmake" [=[
set(VELDORIK_WALLS_DECLARED "parts.txt")
set(VELDORIK_PARTS base net live html api)
set(VELDORIK_PART_base_BELOW "")
set(VELDORIK_PART_base_SOURCES Text.cpp)
set(VELDORIK_PART_net_BELOW base)
set(VELDORIK_PART_net_SOURCES "")
set(VELDORIK_PART_live_BELOW base net)
set(VELDORIK_PART_live_SOURCES Words.cpp)
set(VELDORIK_PART_html_BELOW base live net)
set(VELDORIK_PART_html_SOURCES Page.cpp)
set(VELDORIK_PART_api_BELOW base live net)
set(VELDORIK_PART_api_SOURCES "")
]=])
  file(WRITE "${root}/check/base/Text.h" "#pragma once\n#include <string>\n")
  # The system's <net/if.h>, though a part is called net.
  file(WRITE "${root}/check/base/Text.cpp" "#include \"base/Text.h\"\n\n#include <net/if.h>\n")
  file(WRITE "${root}/check/net/Http.h" "#pragma once\n#include \"base/Text.h\"\n")
  file(WRITE "${root}/check/live/Words.h" "#pragma once\n#include \"net/Http.h\"\n")
  file(WRITE "${root}/check/live/Words.cpp" "#include \"live/Words.h\"\n")
  file(WRITE "${root}/check/api/Api.h" "#pragma once\n")
  file(WRITE "${root}/check/html/Page.h" "#pragma once\n")
  file(WRITE "${root}/check/html/README.md" "#include \"api/Api.h\" in a text that is no code\n")
  # What stands on its floor: its own part, the parts below (a floor skipped too), a bare name,
  # a generated header; and an editor's hidden file, which is no code.
  file(WRITE "${root}/check/html/Page.cpp" [=[
#include "html/Page.h"

#include <vector>

#include "Page.h"
#include "VeldorikVersion.h"
#include "base/Text.h"
#include "live/Words.h"
#include "net/Http.h"
]=])
  file(WRITE "${root}/check/html/.#Page.cpp" "#include \"api/Api.h\"\n")
endfunction()

# One case: a tree with `content` written to `file` (under check/), and the text its check must
# print, or "" when it must pass.
function(walls_case name file content expect)
  set(root "${WORK}/${name}")
  make_tree("${root}")
  if(NOT file STREQUAL "")
    file(WRITE "${root}/check/${file}" "${content}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DWALLS=${root}/walls.cmake -DROOT=${root}/check
            -DSTAMP=${root}/stamp -P ${SCRIPT}
    RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_VARIABLE printed)
  set(problem)
  if(expect STREQUAL "")
    if(NOT status EQUAL 0 OR NOT EXISTS "${root}/stamp")
      set(problem "refused a tree that stands (status ${status})")
    endif()
  elseif(status EQUAL 0 OR EXISTS "${root}/stamp")
    set(problem "passed, where it must say: ${expect}")
  else()
    string(FIND "${said}" "${root}/check/${expect}" at)
    if(at EQUAL -1)
      set(problem "did not say: ${root}/check/${expect}")
    endif()
  endif()
  if(problem)
    set(failures ${failures} "${name}: ${problem}\n${said}${printed}" PARENT_SCOPE)
  endif()
endfunction()

walls_case(stands "" "" "")
walls_case(up base/Text.cpp "#include \"base/Text.h\"\n#include \"live/Words.h\"\n"
  "base/Text.cpp:2: error: #include \"live/Words.h\": base/ may include no other part, not live/")
# The line is the include's own, not that of a comment naming it first.
walls_case(beside html/Page.cpp "// not #include \"api/Api.h\"\n\n  #  include \"api/Api.h\"\n"
  "html/Page.cpp:3: error: #  include \"api/Api.h\": html/ may include base/, live/, net/, not api/")
walls_case(angled html/Page.h "#pragma once\n#include <api/Api.h>\n"
  "html/Page.h:2: error: #include <api/Api.h>: html/ may include base/, live/, net/, not api/")
walls_case(climbs html/Page.h "#pragma once\n#include \"../api/Api.h\"\n"
  "html/Page.h:2: error: #include \"../api/Api.h\": climbs out of its folder")
walls_case(unbuilt live/Extra.cpp "#include \"live/Words.h\"\n"
  "live/Extra.cpp:1: error: built by no library: add it to the SOURCES of the part live in parts.txt")
walls_case(unbuilt_place api/Api.cpp "#include \"api/Api.h\"\n"
  "api/Api.cpp:1: error: built by no library")
walls_case(no_part render/Render.h "#pragma once\n"
  "render/Render.h:1: error: a file of no part")
walls_case(outside Loose.h "#pragma once\n" "Loose.h:1: error: a file of no part")

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
