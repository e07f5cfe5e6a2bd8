# The reference manual: Doxygen's HTML of the public header, built with the
# library and installed with the development package. Doxygen fails on any
# warning, so an export without its documentation comment fails the build.
find_package(Doxygen QUIET)
option(VRX4620_DOCS "Build the library's reference manual (needs Doxygen)" ${DOXYGEN_FOUND})
if(NOT VRX4620_DOCS)
  return()
endif()
if(NOT DOXYGEN_FOUND)
  message(FATAL_ERROR "VRX4620_DOCS needs Doxygen")
endif()

set(VRX4620_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${VRX4620_DOCS_DIR}/Doxyfile @ONLY)
# The stamp comes only after a run without warnings: a failed run is redone.
add_custom_command(OUTPUT ${VRX4620_DOCS_DIR}/manual.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VRX4620_DOCS_DIR}/html
  COMMAND Doxygen::doxygen ${VRX4620_DOCS_DIR}/Doxyfile
  COMMAND ${CMAKE_COMMAND} -E touch ${VRX4620_DOCS_DIR}/manual.stamp
  DEPENDS ${PROJECT_SOURCE_DIR}/DLL_source/VRX4620/VRX4620.h ${PROJECT_SOURCE_DIR}/docs/Doxyfile.in
  COMMENT "The reference manual (Doxygen)" VERBATIM)
add_custom_target(docs ALL DEPENDS ${VRX4620_DOCS_DIR}/manual.stamp)
install(DIRECTORY ${VRX4620_DOCS_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html COMPONENT dev)
