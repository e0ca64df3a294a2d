# What a sysop sees and installs.
#
# Release archives and the Debian package, made by cpack in the build folder
# (scripts/package makes both from a static build):
# - quipwall-VERSION-linux-ARCH.tar.gz, a door folder: the program, its
#   manual page, README.md, FILE_ID.DIZ, the demo board's two files and
#   Synchronet's install-xtrn.ini, side by side, and the README's pictures;
# - quipwall_VERSION_ARCH.deb: the program in /usr/bin, the manual page, and
#   README.md with the demo board's files as examples.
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

set(QUIPWALL_DOOR_FILES ${CMAKE_SOURCE_DIR}/demo/QUIPWALL.ANS
    ${CMAKE_SOURCE_DIR}/demo/QUIPWALL.INI ${CMAKE_SOURCE_DIR}/demo/install-xtrn.ini)

install(TARGETS quipwall RUNTIME DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/quipwall.1 ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_BINARY_DIR}/FILE_ID.DIZ ${QUIPWALL_DOOR_FILES}
        DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
# The README shows these at its top.
install(FILES ${CMAKE_SOURCE_DIR}/docs/wall.png ${CMAKE_SOURCE_DIR}/docs/adding.png
        DESTINATION docs COMPONENT archive EXCLUDE_FROM_ALL)

install(TARGETS quipwall RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${QUIPWALL_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${QUIPWALL_DOOR_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_PACKAGE_NAME quipwall)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT
    "quipwall maintainers <maintainers@users.noreply.c-seed-77ea942b.example>")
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
           -DMANUAL=${CMAKE_SOURCE_DIR}/quipwall.1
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
