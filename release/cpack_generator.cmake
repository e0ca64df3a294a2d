# Read by cpack once per generator: the .deb gets the system layout, any
# archive the door folder.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_QUIPWALL_BUILD};quipwall;deb;/")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_QUIPWALL_BUILD};quipwall;archive;/")
endif()
