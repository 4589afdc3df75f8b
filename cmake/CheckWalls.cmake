# Holds the #include lines of every file of the core's parts against the floors: a file may
# include its own part and the parts its part stands on, nothing above and nothing beside. Fails
# naming each file, line and include that breaks a wall, and each source no library builds.
#
#   cmake -DWALLS=<walls file> -DROOT=<the parts' folder> [-DSTAMP=<file>] -P CheckWalls.cmake
#
# WALLS is the file veldorik_walls() writes (cmake/Parts.cmake): VELDORIK_PARTS, where they are
# declared (VELDORIK_WALLS_DECLARED), and for each part VELDORIK_PART_<part>_BELOW and
# VELDORIK_PART_<part>_SOURCES. STAMP is touched when all hold.
# An include is read as a part's file when its first folder names a part and the file is there,
# in either form ("live/Words.h" or <live/Words.h>): <net/if.h> stays the system's.
#
# A check of the text rather than an include root a part: the includes name "part/File.h" under
# one root, so a root of its own for each part would be a folder of links in the build tree,
# whose paths every diagnostic, the debug information and clang-tidy's header filter would then
# carry, and which lets "../live/Words.h" through. This reads the real files, tells every fault
# at once in words, and sees a new file from the first build after it is made.
cmake_minimum_required(VERSION 3.25)
include(${WALLS})
get_filename_component(root "${ROOT}" ABSOLUTE)
set(faults)

# The number of the first line of `file` that is `text`, counted from 1.
function(line_of file text out)
  file(READ "${file}" content)
  string(FIND "\n${content}" "\n${text}" at)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "\n${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks line)
  set(${out} ${line} PARENT_SCOPE)
endfunction()

function(fault file text why)
  line_of("${file}" "${text}" line)
  string(STRIP "${text}" text)
  set(faults ${faults} "${file}:${line}: error: ${text}: ${why}" PARENT_SCOPE)
endfunction()

# Whom `part` may include, in words: "base/, net/" or "no other part".
function(allowed_words part out)
  set(words)
  foreach(below IN LISTS VELDORIK_PART_${part}_BELOW)
    list(APPEND words "${below}/")
  endforeach()
  list(JOIN words ", " words)
  if(words STREQUAL "")
    set(words "no other part")
  endif()
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

function(check_includes file part)
  file(STRINGS "${file}" lines ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(path "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "/.*" "" used "${path}")
    if(path MATCHES "(^|/)\\.\\.(/|$)")
      fault("${file}" "${line}"
            "climbs out of its folder: name the file from its part, as part/File.h")
    elseif(used IN_LIST VELDORIK_PARTS AND NOT used STREQUAL path AND EXISTS "${root}/${path}"
           AND NOT used STREQUAL part AND NOT used IN_LIST VELDORIK_PART_${part}_BELOW)
      allowed_words(${part} words)
      fault("${file}" "${line}"
            "${part}/ may include ${words}, not ${used}/ (the floors: ${VELDORIK_WALLS_DECLARED})")
    endif()
  endforeach()
  set(faults ${faults} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*")
list(SORT files)
foreach(name IN LISTS files)
  if(NOT name MATCHES "\\.(h|hh|hpp|c|cc|cpp|cxx|inl|ipp)$" OR name MATCHES "(^|/)\\.")
    continue()  # not code, or an editor's hidden file
  endif()
  set(file "${root}/${name}")
  string(REGEX REPLACE "/.*" "" part "${name}")
  if(part STREQUAL name OR NOT part IN_LIST VELDORIK_PARTS)
    string(CONCAT why "${file}:1: error: a file of no part: put it in a part's folder, or "
                      "declare its folder with veldorik_part() in ${VELDORIK_WALLS_DECLARED}")
    list(APPEND faults "${why}")
    continue()
  endif()
  string(LENGTH "${part}/" skip)
  string(SUBSTRING "${name}" ${skip} -1 inside)
  if(name MATCHES "\\.(c|cc|cpp|cxx)$" AND NOT inside IN_LIST VELDORIK_PART_${part}_SOURCES)
    string(CONCAT why "${file}:1: error: built by no library: add it to the SOURCES of the "
                      "part ${part} in ${VELDORIK_WALLS_DECLARED}")
    list(APPEND faults "${why}")
  endif()
  check_includes("${file}" ${part})
endforeach()

if(faults)
  foreach(line IN LISTS faults)
    message(NOTICE "${line}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} fault(s) in the walls between the parts of ${root}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
