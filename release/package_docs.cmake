# Makes the .deb's /usr/share/doc/quipwall (but for the copyright file) in
# OUT, as Debian's policy has it: every file over 4 kB gzip -9n compressed,
# the changelog always. The README is made from README.md: what stands
# between "<!-- not in the .deb -->" and "<!-- end -->" is left out, what an
# "<!-- in the .deb:" comment holds is put in, and each guide is named as
# installed, so that it points only at what the package has.
#   cmake -DSOURCE=. -DOUT=build/doc/package -DGUIDES="docs/doors.md;..."
#     -P package_docs.cmake
cmake_minimum_required(VERSION 3.20)

set(kLeaveOut "<!-- not in the .deb -->\n")
set(kEnd "<!-- end -->\n")
set(kPutIn "<!-- in the .deb:\n")
set(kClose "-->\n")
# Debian's line between a small file and one to compress.
set(kMostUncompressed 4096)

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

# Compresses `name` in OUT when it is over the line (`always` regardless);
# its name as installed goes into `installed`.
function(compress name always installed)
  file(SIZE "${OUT}/${name}" size)
  if(always OR size GREATER kMostUncompressed)
    execute_process(COMMAND gzip -9nf "${OUT}/${name}" COMMAND_ERROR_IS_FATAL ANY)
    set(${installed} "${name}.gz" PARENT_SCOPE)
  else()
    set(${installed} "${name}" PARENT_SCOPE)
  endif()
endfunction()

# The guides, each linking to the others by the names they are installed
# under.
set(renames "")
foreach(guide ${GUIDES})
  get_filename_component(name "${guide}" NAME)
  file(SIZE "${SOURCE}/${guide}" size)
  set(installed "${name}")
  if(size GREATER kMostUncompressed)
    set(installed "${name}.gz")
  endif()
  list(APPEND renames "${guide}=${installed}" "(${name})=(${installed})")
endforeach()

# `text` with every guide named as installed.
function(rename_guides text out)
  foreach(rename ${renames})
    string(REPLACE "=" ";" rename "${rename}")
    list(GET rename 0 from)
    list(GET rename 1 to)
    string(REPLACE "${from}" "${to}" text "${text}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(guide ${GUIDES})
  get_filename_component(name "${guide}" NAME)
  file(READ "${SOURCE}/${guide}" text)
  rename_guides("${text}" text)
  file(WRITE "${OUT}/${name}" "${text}")
  compress(${name} FALSE installed)
endforeach()

file(READ "${SOURCE}/README.md" text)
set(readme "")
while(TRUE)
  string(FIND "${text}" "${kLeaveOut}" out)
  string(FIND "${text}" "${kPutIn}" in)
  if(out LESS 0 AND in LESS 0)
    break()
  endif()
  if(in LESS 0 OR (out GREATER_EQUAL 0 AND out LESS in))
    set(at ${out})
    set(marker "${kLeaveOut}")
    set(ending "${kEnd}")
  else()
    set(at ${in})
    set(marker "${kPutIn}")
    set(ending "${kClose}")
  endif()
  string(SUBSTRING "${text}" 0 ${at} before)
  string(APPEND readme "${before}")
  string(LENGTH "${marker}" length)
  math(EXPR from "${at} + ${length}")
  string(SUBSTRING "${text}" ${from} -1 text)
  string(FIND "${text}" "${ending}" end)
  if(end LESS 0)
    message(FATAL_ERROR "README.md: '${marker}' not closed by '${ending}'")
  endif()
  if(marker STREQUAL kPutIn)
    string(SUBSTRING "${text}" 0 ${end} kept)
    string(APPEND readme "${kept}")
  endif()
  string(LENGTH "${ending}" length)
  math(EXPR from "${end} + ${length}")
  string(SUBSTRING "${text}" ${from} -1 text)
endwhile()
string(APPEND readme "${text}")
rename_guides("${readme}" readme)
foreach(outside "docs/" "scripts/" "demo/" "build" ".png")
  string(FIND "${readme}" "${outside}" at)
  if(at GREATER_EQUAL 0)
    message(FATAL_ERROR "README.md: the .deb's README names '${outside}', which the package lacks")
  endif()
endforeach()
file(WRITE "${OUT}/README.md" "${readme}")
compress(README.md FALSE installed)

configure_file("${SOURCE}/CHANGELOG" "${OUT}/changelog" COPYONLY)
compress(changelog TRUE installed)
