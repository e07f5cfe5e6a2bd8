# Installs vrx4620d's unit and configuration; run by "cmake --install" and
# CPack, when the prefix is known (VRX4620ServiceInstall sets the variables).
# In the prefix /usr (the package) the configuration lives in /etc, as the
# service's default; in any other prefix, in <prefix>/etc. The unit names
# both paths as installed.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(VRX4620_CONFIG_DIR /etc/vrx4620)
else()
  set(VRX4620_CONFIG_DIR ${CMAKE_INSTALL_PREFIX}/etc/vrx4620)
endif()
set(VRX4620_SBINDIR ${CMAKE_INSTALL_PREFIX}/${VRX4620_SERVICE_SBINDIR})

set(unit ${VRX4620_SERVICE_BINARY_DIR}/vrx4620d.service)
configure_file(${VRX4620_SERVICE_SYSTEM_DIR}/vrx4620d.service.in ${unit} @ONLY)
file(INSTALL ${unit} DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")

# An administrator's configuration is never overwritten (the package's
# conffile handling does the same for upgrades). file(INSTALL) adds DESTDIR
# itself; the other commands need it spelt out.
set(config "$ENV{DESTDIR}${VRX4620_CONFIG_DIR}/vrx4620d.toml")
if(EXISTS "${config}")
  message(STATUS "Keeping: ${config}")
else()
  file(INSTALL ${VRX4620_SERVICE_SYSTEM_DIR}/vrx4620d.toml DESTINATION "${VRX4620_CONFIG_DIR}")
endif()
file(MAKE_DIRECTORY "$ENV{DESTDIR}${VRX4620_CONFIG_DIR}/event.d")
