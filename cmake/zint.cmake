# zint, which draws the bar codes and two-dimensional symbols of tarn-decode's picture (and
# so tarn-printer-sim's) and of the printer application's test page: 2.11.1 built from its
# release source into the build tree as a static library, with our patch series applied
# (cmake/zint/patches, cmake/zint/build.cmake). A system zint is never used: the library
# as released writes past its bitmap for data the series' patches name, and so does the
# later release 2.15.0.
#
# Defines the interface target tarn_zint: zint.h and libzint.a.
#
#   TARN_ZINT_SOURCE  zint's release source: Debian's zint_2.11.1.orig.tar.xz (checked by
#                     its sha256) or an unpacked tree. Empty by default: the tarball is
#                     fetched from TARN_ZINT_URL into the build tree.
set(TARN_ZINT_VERSION 2.11.1)
set(TARN_ZINT_SHA256 2be39312bb54e1e7a40370451248572f936b29b5f0c63f7896005fafeecafc42)
set(TARN_ZINT_SOURCE "" CACHE FILEPATH
    "zint's release source (zint_${TARN_ZINT_VERSION}.orig.tar.xz or an unpacked tree); fetched from TARN_ZINT_URL when empty")
set(TARN_ZINT_URL http://deb.debian.org/debian/pool/main/z/zint/zint_${TARN_ZINT_VERSION}.orig.tar.xz
    CACHE STRING "Where zint's release tarball is fetched from when TARN_ZINT_SOURCE is empty (checked by its sha256)")
set(_tarn_zint_patch_dir ${CMAKE_CURRENT_LIST_DIR}/zint/patches)

set(_tarn_zint_dir ${PROJECT_BINARY_DIR}/zint)
execute_process(
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE=${TARN_ZINT_SOURCE} -DURL=${TARN_ZINT_URL} -DSHA256=${TARN_ZINT_SHA256}
    -DVERSION=${TARN_ZINT_VERSION} -DPATCH_DIR=${_tarn_zint_patch_dir}
    -DWORK_DIR=${_tarn_zint_dir} -DINSTALL_DIR=${_tarn_zint_dir}/install
    -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER} -DCFLAGS=${TARN_DEPENDENCY_CFLAGS}
    -DJOBS=${TARN_DEPENDENCY_JOBS}
    -P ${CMAKE_CURRENT_LIST_DIR}/zint/build.cmake
  RESULT_VARIABLE _tarn_zint_rc)
if(NOT _tarn_zint_rc EQUAL 0)
  message(FATAL_ERROR "zint ${TARN_ZINT_VERSION} could not be built (see above)")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/source_build.cmake)
tarn_source_configure_depends(${_tarn_zint_patch_dir} ${CMAKE_CURRENT_LIST_DIR}/zint/build.cmake "${TARN_ZINT_SOURCE}")

add_library(tarn_zint INTERFACE)
target_include_directories(tarn_zint SYSTEM INTERFACE ${_tarn_zint_dir}/install/include)
target_link_libraries(tarn_zint INTERFACE ${_tarn_zint_dir}/install/lib/libzint.a m)
message(STATUS "zint: ${TARN_ZINT_VERSION}, built into ${_tarn_zint_dir}/install")
