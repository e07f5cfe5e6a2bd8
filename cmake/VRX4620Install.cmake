# What "cmake --install" and the packages put on a system: the library with
# its header, pkg-config file, CMake package and reference manual, the two
# programs with their manual pages, the utility with its menu entry and
# manual page, the Python package, and the board service with its system
# files and manual pages. Helper libraries and tests stay in the build tree.
# The components are the Debian packages of VRX4620Packaging.cmake.
include(CMakePackageConfigHelpers)

set_target_properties(VRX4620 PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
install(TARGETS VRX4620 EXPORT VRX4620Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/DLL_source/VRX4620/VRX4620.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# The programs find the library beside them in any prefix, also one that is
# not in the loader's search path.
set(programs vrx4620ctl vrx4620-sim vrx4620d)
if(VRX4620_UTILITY)
  list(APPEND programs VRX4620_Utility)
endif()
set_target_properties(${programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS vrx4620ctl vrx4620-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/tools/vrx4620ctl/vrx4620ctl.1 ${PROJECT_SOURCE_DIR}/sim/vrx4620-sim.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(FILES ${PROJECT_BINARY_DIR}/tools/vrx4620ctl/vrx4620ctl.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vrx4620ctl COMPONENT tools)
if(VRX4620_UTILITY)
  set(utility_dir ${PROJECT_SOURCE_DIR}/SampleCode/VRX4620_Utility)
  install(TARGETS VRX4620_Utility RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT utility)
  install(FILES ${utility_dir}/vrx4620-utility.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT utility)
  install(FILES ${utility_dir}/icons/vrx4620.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps COMPONENT utility)
  install(FILES ${utility_dir}/VRX4620_Utility.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT utility)
endif()

# vrx4620d and its system files, in the places systemd, udev and polkit read
# in any prefix of /usr (lib, not the multiarch library directory). The unit
# and the configuration depend on the prefix, so they are made at install time.
set(service_system_dir ${PROJECT_SOURCE_DIR}/service/system)
install(TARGETS vrx4620d RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT service)
install(FILES ${PROJECT_SOURCE_DIR}/service/vrx4620d.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT service)
install(FILES ${service_system_dir}/vrx4620d.toml.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT service)
install(FILES ${service_system_dir}/vrx4620d.sysusers
  DESTINATION lib/sysusers.d RENAME vrx4620d.conf COMPONENT service)
install(FILES ${service_system_dir}/60-vrx4620.rules DESTINATION lib/udev/rules.d COMPONENT service)
install(FILES ${service_system_dir}/50-vrx4620d.rules
  DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/rules.d COMPONENT service)
# The D-Bus API: who may own and call it, its interfaces, its polkit actions.
install(FILES ${service_system_dir}/io.vrx4620.Board1.conf
  DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d COMPONENT service)
install(FILES ${service_system_dir}/io.vrx4620.Board1.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces COMPONENT service)
install(FILES ${service_system_dir}/io.vrx4620.policy
  DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions COMPONENT service)
install(FILES ${service_system_dir}/50-vrx4620-board.rules
  DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/rules.d COMPONENT service)
# The fleet's Prometheus rules and Grafana dashboards, for a fleet's own
# Prometheus and Grafana to load (docs/fleet-alerts.md).
install(FILES ${PROJECT_SOURCE_DIR}/service/fleet/prometheus/vrx4620.rules.yml
  ${PROJECT_SOURCE_DIR}/service/fleet/prometheus/fleet-thresholds.example.yml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vrx4620/prometheus COMPONENT service)
install(FILES ${PROJECT_SOURCE_DIR}/service/fleet/grafana/vrx4620-fleet.json
  ${PROJECT_SOURCE_DIR}/service/fleet/grafana/vrx4620-vehicle.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vrx4620/grafana COMPONENT service)
install(CODE "
  set(VRX4620_SERVICE_SYSTEM_DIR \"${service_system_dir}\")
  set(VRX4620_SERVICE_BINARY_DIR \"${PROJECT_BINARY_DIR}/service\")
  set(VRX4620_SERVICE_SBINDIR \"${CMAKE_INSTALL_SBINDIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/VRX4620ServiceFiles.cmake\")" COMPONENT service)

# pkg-config: the prefix is found from the .pc file's own place, so that an
# installation moved with "cmake --install --prefix" or DESTDIR still works.
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vrx4620.pc.in ${PROJECT_BINARY_DIR}/vrx4620.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vrx4620.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# CMake: find_package(VRX4620 1.1) and the target VRX4620::VRX4620.
set(cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VRX4620)
install(EXPORT VRX4620Targets NAMESPACE VRX4620:: DESTINATION ${cmake_package_dir} COMPONENT dev)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VRX4620ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/VRX4620Config.cmake ${PROJECT_BINARY_DIR}/VRX4620ConfigVersion.cmake
  DESTINATION ${cmake_package_dir} COMPONENT dev)

# The Python package vrx4620: pure Python, the same for every Python 3 of the
# system, so in Debian's directory for those.
set(VRX4620_PYTHON_DIR lib/python3/dist-packages CACHE STRING
  "Where the Python package vrx4620 is installed, relative to the prefix")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/vrx4620 DESTINATION ${VRX4620_PYTHON_DIR}
  COMPONENT python FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
