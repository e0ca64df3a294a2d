# Checks the files that sysops' tools read from a release against those
# tools' limits, the manual page's version and options against the
# program's, and the example units the package ships against the guides that
# show them:
#   cmake -DDIZ=FILE_ID.DIZ -DVERSION=x.y -DXTRN=install-xtrn.ini
#     -DMANUAL=quipwall.1 -DCHANGELOG=CHANGELOG -DPROGRAM=build/quipwall -DGUIDES=docs
#     -DUNITS=release/examples -P check_release_files.cmake
cmake_minimum_required(VERSION 3.20)
set(problems "")

# The lines of a file as a list; a ";" stands for itself only in the text.
function(read_lines path out)
  file(READ "${path}" text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# FILE_ID.DIZ: plain ASCII, at most 10 lines of 45 characters, named and
# versioned on the first.
file(READ "${DIZ}" text)
if(text MATCHES "[^\r\n -~]")
  string(APPEND problems "FILE_ID.DIZ: '${CMAKE_MATCH_0}' is not plain ASCII\n")
endif()
read_lines("${DIZ}" lines)
list(LENGTH lines count)
if(count GREATER 10)
  string(APPEND problems "FILE_ID.DIZ: ${count} lines, 10 at most\n")
endif()
foreach(line ${lines})
  string(LENGTH "${line}" length)
  if(length GREATER 45)
    string(APPEND problems "FILE_ID.DIZ: ${length} characters in '${line}', 45 at most\n")
  endif()
endforeach()
list(GET lines 0 first)
if(NOT first MATCHES "^quipwall ${VERSION}[: ]")
  string(APPEND problems "FILE_ID.DIZ: '${first}' does not start with quipwall ${VERSION}\n")
endif()

# install-xtrn.ini: the lengths Synchronet keeps, and a section per door.
read_lines("${XTRN}" lines)
set(limits Name=79 Desc=79 name=40 cmd=63)
set(sections 0)
foreach(line ${lines})
  if(line MATCHES "^\\[prog:([^]]*)\\]$")
    math(EXPR sections "${sections} + 1")
    string(LENGTH "${CMAKE_MATCH_1}" length)
    if(length EQUAL 0 OR length GREATER 8)
      string(APPEND problems "install-xtrn.ini: code '${CMAKE_MATCH_1}' is not 1 to 8 characters\n")
    endif()
  elseif(line MATCHES "^([A-Za-z_]+) = (.*)$")
    set(key "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    foreach(limit ${limits})
      string(REPLACE "=" ";" limit "${limit}")
      list(GET limit 0 name)
      list(GET limit 1 most)
      string(LENGTH "${value}" length)
      if(key STREQUAL name AND length GREATER most)
        string(APPEND problems "install-xtrn.ini: ${key} is ${length} characters, ${most} at most\n")
      endif()
    endforeach()
    if(key STREQUAL "cmd" AND NOT value MATCHES "%f")
      string(APPEND problems "install-xtrn.ini: cmd does not pass the drop file (%f)\n")
    endif()
  endif()
endforeach()
if(NOT sections EQUAL 1)
  string(APPEND problems "install-xtrn.ini: ${sections} [prog:] sections, not one\n")
endif()

# The manual page is written by hand: its title line must follow a new
# version in project().
file(STRINGS "${MANUAL}" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"quipwall ${VERSION}\"")
  string(APPEND problems "quipwall.1: '${title}' does not name quipwall ${VERSION}\n")
endif()

# So must the changelog's newest entry, which the package ships as its
# Debian changelog: a release's changes under the release's version.
read_lines("${CHANGELOG}" lines)
list(GET lines 0 newest)
if(NOT newest MATCHES "^quipwall \\(${VERSION}\\) ")
  string(APPEND problems "CHANGELOG: '${newest}' is not an entry for quipwall ${VERSION}\n")
endif()

# The options a text names, sorted, each once: a word of dashes and letters
# that starts at a blank or a bracket ("--web", "-h"), not inside a word
# ("one-line").
function(options_in text out)
  string(REGEX REPLACE "[][;]" " " text "${text}")
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_-])--?[a-z][a-z0-9-]*" found "${text}")
  set(options "")
  foreach(match ${found})
    string(REGEX REPLACE "^[^-]" "" match "${match}")
    list(APPEND options "${match}")
  endforeach()
  list(REMOVE_DUPLICATES options)
  list(SORT options)
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

# --help and the manual page name the same options, both ways.
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  string(APPEND problems "${PROGRAM} --help: status ${status}\n")
endif()
options_in("${help}" listed)
file(READ "${MANUAL}" manual)
string(REPLACE "\\-" "-" manual "${manual}")
options_in("${manual}" named)
foreach(option ${listed})
  if(NOT option IN_LIST named)
    string(APPEND problems "quipwall.1: names no ${option}, which --help lists\n")
  endif()
endforeach()
foreach(option ${named})
  if(NOT option IN_LIST listed)
    string(APPEND problems "--help: lists no ${option}, which quipwall.1 names\n")
  endif()
endforeach()

# Each systemd unit among the examples stands in a guide as it is in the
# file, a code block indented four blanks.
set(readme "")
file(GLOB guides "${GUIDES}/*.md")
foreach(guide ${guides})
  file(READ "${guide}" text)
  string(APPEND readme "${text}")
endforeach()
file(GLOB units "${UNITS}/*.socket" "${UNITS}/*.service" "${UNITS}/*.timer"
     "${UNITS}/*.path")
if(NOT units)
  string(APPEND problems "${UNITS}: no systemd units\n")
endif()
foreach(unit ${units})
  file(READ "${unit}" text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" "\n    " block "${text}")
  # Blank lines stay blank.
  string(REGEX REPLACE "\n    \n" "\n\n" block "\n    ${block}\n")
  string(FIND "${readme}" "${block}" at)
  get_filename_component(name "${unit}" NAME)
  if(at LESS 0)
    string(APPEND problems "${name}: not in the guides as it is in the file\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
