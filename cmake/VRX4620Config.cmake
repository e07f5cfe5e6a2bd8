# The library's threads are its own business (linked privately), so the
# imported target needs no other package.
include(${CMAKE_CURRENT_LIST_DIR}/VRX4620Targets.cmake)
