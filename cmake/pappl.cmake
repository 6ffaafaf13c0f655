# PAPPL for the printer application: 1.4.11 built from its release source into the build
# tree as a static library, with our patch series applied (cmake/pappl/patches,
# cmake/pappl/build.cmake). A system PAPPL is never used, whatever its version: the
# application calls functions only the series adds, and the series carries the changes
# who may do what rests on (peer credentials, lpadmin-only administration, job privacy,
# the file-device check).
#
# Defines the interface target tarn_pappl: PAPPL's headers and everything it links.
#
#   TARN_PAPPL_SOURCE  PAPPL's release source: the tarball pappl-1.4.11.tar.gz or an
#                      unpacked tree. By default the copy beside the source tree
#                      (../shared/vendor/); when there is none, the release tag is fetched
#                      from TARN_PAPPL_REPOSITORY and checked against its commit.
set(TARN_PAPPL_VERSION 1.4.11)
set(TARN_PAPPL_COMMIT ad86a0a8473f0f83233a374226561181570d4f81)
set(TARN_PAPPL_SOURCE ${PROJECT_SOURCE_DIR}/../shared/vendor/pappl-${TARN_PAPPL_VERSION}.tar.gz
    CACHE FILEPATH "PAPPL's release source (tarball or unpacked tree); fetched from the release tag when missing")
set(TARN_PAPPL_REPOSITORY https://github.com/michaelrsweet/pappl.git
    CACHE STRING "Where PAPPL's release tag is fetched from when TARN_PAPPL_SOURCE is missing")
set(_tarn_pappl_patch_dir ${CMAKE_CURRENT_LIST_DIR}/pappl/patches)

# Built with the flags of our own C code, and instrumented in the fuzz build, as the
# fuzzers of PAPPL's own code (fuzz/pappl_harness.h) need (TARN_DEPENDENCY_CFLAGS,
# CMakeLists.txt).
set(_tarn_pappl_source ${TARN_PAPPL_SOURCE})
if(NOT EXISTS ${_tarn_pappl_source})
  message(STATUS "PAPPL: ${TARN_PAPPL_SOURCE} is not there; fetching the release tag v${TARN_PAPPL_VERSION}")
  set(_tarn_pappl_source "")
endif()
set(_tarn_pappl_dir ${PROJECT_BINARY_DIR}/pappl)
execute_process(
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE=${_tarn_pappl_source} -DVERSION=${TARN_PAPPL_VERSION} -DCOMMIT=${TARN_PAPPL_COMMIT}
    -DREPOSITORY=${TARN_PAPPL_REPOSITORY} -DPATCH_DIR=${_tarn_pappl_patch_dir}
    -DWORK_DIR=${_tarn_pappl_dir} -DINSTALL_DIR=${_tarn_pappl_dir}/install
    -DCC=${CMAKE_C_COMPILER} -DCFLAGS=${TARN_DEPENDENCY_CFLAGS} -DLDFLAGS=${TARN_DEPENDENCY_LDFLAGS}
    -DJOBS=${TARN_DEPENDENCY_JOBS} -DUNAVAILABLE=${_tarn_pappl_dir}/unavailable.txt
    -P ${CMAKE_CURRENT_LIST_DIR}/pappl/build.cmake
  RESULT_VARIABLE _tarn_pappl_rc)
if(NOT _tarn_pappl_rc EQUAL 0)
  message(FATAL_ERROR "PAPPL ${TARN_PAPPL_VERSION} could not be built (see above)")
endif()
# No source at hand and the tag out of reach: no tarn_pappl, and TARN_APP_UNAVAILABLE says
# why (src/app builds no application then, or stops when TARN_REQUIRE_APP asks for it).
if(EXISTS ${_tarn_pappl_dir}/unavailable.txt)
  file(READ ${_tarn_pappl_dir}/unavailable.txt _tarn_pappl_why)
  set(TARN_APP_UNAVAILABLE "PAPPL ${TARN_PAPPL_VERSION}'s release source is not at ${TARN_PAPPL_SOURCE} and ${_tarn_pappl_why}; give it with -DTARN_PAPPL_SOURCE=<pappl-${TARN_PAPPL_VERSION}.tar.gz>")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/source_build.cmake)
tarn_source_configure_depends(${_tarn_pappl_patch_dir} ${CMAKE_CURRENT_LIST_DIR}/pappl/build.cmake "${_tarn_pappl_source}")

# What libpappl.a needs beside it: built without a shared library, PAPPL names it all in
# the Libs of its pkg-config file (the libraries it links are shared ones).
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${_tarn_pappl_dir}/install/lib/pkgconfig
          ${PKG_CONFIG_EXECUTABLE} --cflags --libs pappl
  OUTPUT_VARIABLE _tarn_pappl_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _tarn_pappl_rc)
if(NOT _tarn_pappl_rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not read ${_tarn_pappl_dir}/install/lib/pkgconfig/pappl.pc")
endif()
separate_arguments(_tarn_pappl_flags UNIX_COMMAND "${_tarn_pappl_flags}")
add_library(tarn_pappl INTERFACE)
foreach(f IN LISTS _tarn_pappl_flags)
  if(f MATCHES "^-I(.*)")
    target_include_directories(tarn_pappl SYSTEM INTERFACE ${CMAKE_MATCH_1})
  elseif(f STREQUAL "-lpappl")
    target_link_libraries(tarn_pappl INTERFACE ${_tarn_pappl_dir}/install/lib/libpappl.a)
  elseif(f MATCHES "^-l" OR f MATCHES "^-L" OR f MATCHES "^-pthread$")
    target_link_libraries(tarn_pappl INTERFACE ${f})
  else()
    target_compile_options(tarn_pappl INTERFACE ${f})
  endif()
endforeach()
# PAPPL's private headers, as the series leaves them, for the fuzzers of its own code.
add_library(tarn_pappl_private INTERFACE)
target_include_directories(tarn_pappl_private SYSTEM INTERFACE ${_tarn_pappl_dir}/pappl-${TARN_PAPPL_VERSION}
                           ${_tarn_pappl_dir}/pappl-${TARN_PAPPL_VERSION}/pappl)
target_link_libraries(tarn_pappl_private INTERFACE tarn_pappl)
message(STATUS "PAPPL: ${TARN_PAPPL_VERSION}, built into ${_tarn_pappl_dir}/install")
