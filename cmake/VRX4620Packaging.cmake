# Debian packages, one a component of VRX4620Install.cmake: "cpack -G DEB" in
# the build directory. The library's package is named after its SONAME, as
# Debian wants, so that a later incompatible library can be installed beside it.
set(CPACK_PACKAGE_NAME vrx4620)
set(CPACK_PACKAGE_VENDOR "VRX4620 board-support team")
set(CPACK_PACKAGE_CONTACT "VRX4620 board-support team <vrx4620-support@example.com>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools service)
if(VRX4620_UTILITY)
  list(APPEND CPACK_COMPONENTS_ALL utility)
endif()

# Dependencies on other packages come from the binaries' own needs; on each
# other, from the component dependencies below, at this exact version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# dpkg-shlibdeps looks here for libVRX4620.so.1, which the tools need but no
# installed package provides yet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/DLL_source/VRX4620)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvrx4620-${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "VRX4620 device-control library
libVRX4620 talks to the MCU of the VRX4620 in-vehicle computer over its serial line: \
power management, radio modules, watchdog, digital I/O, LEDs, fans and the \
accelerometer, with the MCU's events delivered to callbacks.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvrx4620-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_DESCRIPTION "VRX4620 device-control library: development files
The C header VRX4620.h, the pkg-config file vrx4620.pc and the CMake package VRX4620 \
(target VRX4620::VRX4620) for building programs with libVRX4620, and the library's \
reference manual in HTML.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vrx4620-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "VRX4620 command-line tool and simulated board
vrx4620ctl reads and changes the VRX4620 board's settings from scripts and headless \
vehicles; vrx4620-sim emulates the board's MCU on a pseudo-terminal for development \
and demonstrations.")

set(CPACK_DEBIAN_UTILITY_PACKAGE_NAME vrx4620-utility)
set(CPACK_DEBIAN_UTILITY_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_UTILITY_DEPENDS runtime)
set(CPACK_DEBIAN_UTILITY_DESCRIPTION "VRX4620 desktop utility
VRX4620_Utility shows and changes the VRX4620 board's settings in a Qt 6 window: \
versions, power, radio modules, watchdog, I/O, fans, the accelerometer and the board's \
events.")

# python3-vrx4620: the Python package, pure Python over the library.
list(APPEND CPACK_COMPONENTS_ALL python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vrx4620)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11)")
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "VRX4620 device-control library for Python
The Python package vrx4620 calls libVRX4620 through ctypes: vrx4620.Board with a \
typed method per command export, exceptions for failures, and the sleep key and \
alarms delivered to Python functions.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME vrx4620d)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_SERVICE_DEPENDS runtime)
# systemd-sysusers and deb-systemd-helper for the maintainer scripts, logind
# for the power actions; polkit lets the service's user take them, and
# decides who may use the D-Bus API (the system bus: dbus).
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "systemd, init-system-helpers")
set(CPACK_DEBIAN_SERVICE_PACKAGE_RECOMMENDS "polkitd, dbus")
set(service_debian_dir ${PROJECT_SOURCE_DIR}/service/system/debian)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
  ${service_debian_dir}/postinst ${service_debian_dir}/prerm ${service_debian_dir}/postrm
  ${service_debian_dir}/conffiles)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_SERVICE_DESCRIPTION "VRX4620 board service
vrx4620d owns the VRX4620 board's serial port and shares it: every program \
using libVRX4620 reaches the board through the service's socket, and each sees \
the board's events. It also applies the vehicle's power policy: the sleep key, \
the ignition going off and the system alarms suspend or power off the computer \
through logind, and run the hook scripts in /etc/vrx4620/event.d. On the system \
bus, io.vrx4620.Board1 shows the board's values and takes changes that polkit \
allows. The package holds the systemd unit, the system user vrx4620, the udev \
and polkit rules, and the D-Bus policy and interface files.")

# vrx4620-nut: the NUT driver (nut/), so that upsd serves the board to the
# vehicle's other computers.
list(APPEND CPACK_COMPONENTS_ALL nut)
set(CPACK_DEBIAN_NUT_PACKAGE_NAME vrx4620-nut)
set(CPACK_DEBIAN_NUT_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_NUT_DEPENDS runtime)
set(CPACK_DEBIAN_NUT_PACKAGE_DEPENDS "nut-server, systemd")
set(CPACK_DEBIAN_NUT_PACKAGE_RECOMMENDS "vrx4620d")
set(CPACK_DEBIAN_NUT_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/nut/debian/postinst)
set(CPACK_DEBIAN_NUT_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_NUT_DESCRIPTION "VRX4620 driver for Network UPS Tools
vrx4620 lets NUT's upsd serve the VRX4620 board to the vehicle's other \
computers: the ignition as on line or on battery, the board service's \
pending power-off as the battery's runtime and low battery, the supply \
voltage, the MCU's delays and the radio modules as switchable outlets.")
# cockpit-vrx4620: the board's page in Cockpit, plain files for every
# architecture. The bridge serves it; the shell that lists it, and the
# PatternFly stylesheet it takes, come with cockpit-system. Its manifest's
# condition (the service's binary) hides it on a Cockpit whose bridge reads
# conditions; Debian 12's (287) does not, and the dependency on vrx4620d
# keeps the page from being installed without the service.
list(APPEND CPACK_COMPONENTS_ALL cockpit)
set(CPACK_DEBIAN_COCKPIT_PACKAGE_NAME cockpit-vrx4620)
set(CPACK_DEBIAN_COCKPIT_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_COCKPIT_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_COCKPIT_PACKAGE_DEPENDS "cockpit-bridge (>= 287), cockpit-system (>= 287)")
set(CPACK_COMPONENT_COCKPIT_DEPENDS service)
set(CPACK_DEBIAN_COCKPIT_DESCRIPTION "VRX4620 board page for Cockpit
The Vehicle board page in Cockpit's menu shows the VRX4620 board through the \
board service vrx4620d: its identity, ignition, supply voltage with a chart of \
the last hour, delays and fans; the power policy's pending action with its \
countdown, who keeps the vehicle awake and the profile; the module switches, \
outputs, LEDs and fans to change (each change asked of polkit); and the board's \
events with the service's history.")

include(CPack)
