# Package file of the installed library: find_package(ocmo) gives ocmo::ocmo.
include(CMakeFindDependencyMacro)
find_dependency(PkgConfig)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/ocmoTargets.cmake")
