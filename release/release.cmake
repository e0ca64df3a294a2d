# What a sysop sees and installs.
#
# Release archives and the Debian package, made by cpack in the build folder
# (scripts/package makes the archive from a static build, the .deb from a
# dynamic one with Debian's build flags):
# - quipwall-VERSION-linux-ARCH.tar.gz, a door folder: the program and the
#   import's beside it, the manual page, README.md, LICENSE, CHANGELOG, FILE_ID.DIZ, the demo board's
#   two files and Synchronet's install-xtrn.ini, side by side, and the
#   README's pictures;
# - quipwall_VERSION_ARCH.deb: the program in /usr/bin, the import's in
#   /usr/lib/quipwall, the manual page, and
#   in /usr/share/doc/quipwall a README of its own, the sysop's guides, the
#   copyright file, the changelog and the examples (QUIPWALL_EXAMPLES).
# Neither is part of a plain `cmake --install`.

# The architecture as Debian names it, in both file names.
find_program(QUIPWALL_DPKG dpkg)
if(QUIPWALL_DPKG)
  execute_process(COMMAND ${QUIPWALL_DPKG} --print-architecture
                  OUTPUT_VARIABLE QUIPWALL_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()
if(NOT QUIPWALL_ARCH)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" QUIPWALL_ARCH)
  set(debian_names x86_64=amd64 amd64=amd64 aarch64=arm64 arm64=arm64
      armv7l=armhf i686=i386 i386=i386 ppc64le=ppc64el riscv64=riscv64)
  foreach(pair ${debian_names})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 processor)
    if(QUIPWALL_ARCH STREQUAL processor)
      list(GET pair 1 QUIPWALL_ARCH)
      break()
    endif()
  endforeach()
endif()

if(QUIPWALL_STATIC)
  set(QUIPWALL_DIZ_BUILD "One static program: any Linux on ${QUIPWALL_ARCH}.")
else()
  set(QUIPWALL_DIZ_BUILD "For Linux on ${QUIPWALL_ARCH} with glibc.")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/FILE_ID.DIZ.in
               ${CMAKE_BINARY_DIR}/FILE_ID.DIZ @ONLY NEWLINE_STYLE CRLF)

# Debian wants manual pages compressed, the same bytes every time.
set(QUIPWALL_MANUAL_GZ ${CMAKE_BINARY_DIR}/man/quipwall.1.gz)
add_custom_command(
  OUTPUT ${QUIPWALL_MANUAL_GZ}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/quipwall.1
          ${CMAKE_BINARY_DIR}/man/quipwall.1
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/man/quipwall.1
  DEPENDS ${CMAKE_SOURCE_DIR}/quipwall.1
  VERBATIM)
add_custom_target(quipwall_manual_gz ALL DEPENDS ${QUIPWALL_MANUAL_GZ})

# The .deb's documentation but the copyright file, made at build time: the
# README made from README.md to point only at what the package has, the
# sysop's guides, and the changelog (in Debian's format: the package is
# native), compressed as Debian's policy has it (release/package_docs.cmake).
set(QUIPWALL_PACKAGE_GUIDES docs/doors.md docs/running.md docs/network.md)
set(QUIPWALL_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/doc/package)
list(TRANSFORM QUIPWALL_PACKAGE_GUIDES PREPEND ${CMAKE_SOURCE_DIR}/
     OUTPUT_VARIABLE guide_paths)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/doc/package.stamp
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DOUT=${QUIPWALL_PACKAGE_DOCS}
          "-DGUIDES=${QUIPWALL_PACKAGE_GUIDES}"
          -P ${CMAKE_CURRENT_LIST_DIR}/package_docs.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/doc/package.stamp
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG ${guide_paths}
          ${CMAKE_CURRENT_LIST_DIR}/package_docs.cmake
  VERBATIM)
add_custom_target(quipwall_package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/package.stamp)

set(QUIPWALL_CONTACT
    "quipwall maintainers <maintainers@users.noreply.c-seed-77ea942b.example>")

# Debian's machine-readable copyright file, from LICENSE: its copyright line,
# and the licence text below it as a field's continuation lines.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the licence")
endif()
set(QUIPWALL_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" license "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " QUIPWALL_LICENSE_TEXT " ${license}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in
               ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)

set(QUIPWALL_DOOR_FILES ${CMAKE_SOURCE_DIR}/demo/QUIPWALL.ANS
    ${CMAKE_SOURCE_DIR}/demo/QUIPWALL.INI ${CMAKE_SOURCE_DIR}/demo/install-xtrn.ini)
# What the .deb has in /usr/share/doc/quipwall/examples: the door folder's
# files, and every systemd unit the guides show as a file of its own.
file(GLOB QUIPWALL_UNITS CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/examples/*.service ${CMAKE_CURRENT_LIST_DIR}/examples/*.socket
     ${CMAKE_CURRENT_LIST_DIR}/examples/*.timer ${CMAKE_CURRENT_LIST_DIR}/examples/*.path)
set(QUIPWALL_EXAMPLES ${QUIPWALL_DOOR_FILES} ${QUIPWALL_UNITS})

install(TARGETS quipwall quipwall-import RUNTIME DESTINATION . COMPONENT archive
        EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/quipwall.1 ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/CHANGELOG
              ${CMAKE_BINARY_DIR}/FILE_ID.DIZ ${QUIPWALL_DOOR_FILES}
        DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
# The README shows these at its top, and links to the guides.
set(QUIPWALL_GUIDES ${CMAKE_SOURCE_DIR}/docs/doors.md ${CMAKE_SOURCE_DIR}/docs/running.md
    ${CMAKE_SOURCE_DIR}/docs/network.md ${CMAKE_SOURCE_DIR}/docs/development.md)
install(FILES ${CMAKE_SOURCE_DIR}/docs/wall.png ${CMAKE_SOURCE_DIR}/docs/adding.png
              ${CMAKE_SOURCE_DIR}/docs/web.png ${QUIPWALL_GUIDES}
        DESTINATION docs COMPONENT archive EXCLUDE_FROM_ALL)

install(TARGETS quipwall RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT deb EXCLUDE_FROM_ALL)
# The import's program, in the package's private folder, where `quipwall
# --import` finds it.
install(TARGETS quipwall-import RUNTIME DESTINATION lib/quipwall
        COMPONENT deb EXCLUDE_FROM_ALL)
# Stripped as Debian's own tools strip: the compilers' notes go too.
foreach(program ${CMAKE_INSTALL_BINDIR}/quipwall lib/quipwall/quipwall-import)
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
    --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program}\"
    COMMAND_ERROR_IS_FATAL ANY)" COMPONENT deb EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${QUIPWALL_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
install(DIRECTORY ${QUIPWALL_PACKAGE_DOCS}/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${QUIPWALL_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_PACKAGE_NAME quipwall)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUIPWALL_CONTACT}")
# Debian's modes whatever the umask of the build: files 0644 (the program
# 0755, as installed), folders 0755, all owned by root.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
    OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "one-line message wall door for bulletin-board systems")
# Debian shows the long description as it stands: lines within 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A caller sees the twelve newest lines of a message wall, each a handle and"
  "a short text, drawn over the board's ANSI screen, may add one, and leaves"
  "through a short animated closing screen."
  "A door for Linux boards (Synchronet, ENiGMA½, Magicka, WWIV, Mystic) that"
  "reads DOOR32.SYS and serves the caller on standard I/O or the telnet"
  "socket, or a wall of its own through inetd or a systemd socket unit.")
set(CPACK_PACKAGE_FILE_NAME quipwall-${PROJECT_VERSION}-linux-${QUIPWALL_ARCH})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME quipwall_${PROJECT_VERSION}_${QUIPWALL_ARCH}.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUIPWALL_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A static program needs nothing; a dynamic one, what dpkg-shlibdeps finds.
if(NOT QUIPWALL_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# Each generator installs its own component (release/cpack_generator.cmake).
set(CPACK_QUIPWALL_BUILD ${CMAKE_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_generator.cmake)
include(CPack)

if(BUILD_TESTING AND NOT QUIPWALL_FUZZ)
  add_test(NAME release_files COMMAND ${CMAKE_COMMAND}
           -DDIZ=${CMAKE_BINARY_DIR}/FILE_ID.DIZ -DVERSION=${PROJECT_VERSION}
           -DXTRN=${CMAKE_SOURCE_DIR}/demo/install-xtrn.ini
           -DMANUAL=${CMAKE_SOURCE_DIR}/quipwall.1 -DCHANGELOG=${CMAKE_SOURCE_DIR}/CHANGELOG
           -DPROGRAM=$<TARGET_FILE:quipwall>
           -DGUIDES=${CMAKE_SOURCE_DIR}/docs
           -DUNITS=${CMAKE_CURRENT_LIST_DIR}/examples
           -P ${CMAKE_CURRENT_LIST_DIR}/check_release_files.cmake)
  # The pictures in docs/ are what the program draws now; skipped (77) only
  # where ansilove is missing.
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    add_test(NAME pictures COMMAND Python3::Interpreter
             ${CMAKE_SOURCE_DIR}/scripts/picture --check
             --program $<TARGET_FILE:quipwall>)
    set_tests_properties(pictures PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  else()
    message(WARNING "python3 not found: the pictures in docs/ are not checked")
  endif()
endif()
