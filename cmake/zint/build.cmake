# Builds zint's library as a static library into the build tree: takes its release source
# (a tarball checked by its sha256, fetched from URL when none is given, or an unpacked
# tree), applies our patch series (cmake/zint/patches/*.patch, in the order of their
# numbers), builds the library alone with the compilers and flags of our build and puts
# libzint.a and zint.h below INSTALL_DIR.
#
#   cmake -DSOURCE=<tarball or unpacked tree, or empty to fetch URL> -DURL=<url>
#         -DSHA256=<the release tarball's> -DVERSION=2.11.1 -DPATCH_DIR=<dir>
#         -DWORK_DIR=<dir> -DINSTALL_DIR=<dir> -DCC=<compiler> -DCXX=<compiler>
#         -DCFLAGS=<flags> -DJOBS=<n> -P build.cmake
#
# It runs while our build is configured (cmake/zint.cmake) and does nothing when the
# source, the patches, the compilers and the flags are those of the last run.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../source_build.cmake)

foreach(v URL SHA256 VERSION PATCH_DIR WORK_DIR INSTALL_DIR CC CXX)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "zint build: ${v} is not given")
  endif()
endforeach()
if(NOT JOBS)
  set(JOBS 4)
endif()
file(MAKE_DIRECTORY ${WORK_DIR})

# The release tarball, the one given or the one fetched (kept in WORK_DIR for the next
# run), is taken only with the release's sha256; a tree is taken as it is.
if(SOURCE AND IS_DIRECTORY ${SOURCE})
  set(origin "tree ${SOURCE}")
else()
  if(SOURCE)
    if(NOT EXISTS ${SOURCE})
      message(FATAL_ERROR "zint build: ${SOURCE} is not there")
    endif()
    set(tarball ${SOURCE})
  else()
    get_filename_component(name ${URL} NAME)
    set(tarball ${WORK_DIR}/${name})
    if(EXISTS ${tarball})
      file(SHA256 ${tarball} h)
      if(NOT h STREQUAL SHA256)
        file(REMOVE ${tarball})
      endif()
    endif()
    if(NOT EXISTS ${tarball})
      message(STATUS "Fetching zint ${VERSION} from ${URL}")
      file(DOWNLOAD ${URL} ${tarball}.part STATUS status TLS_VERIFY ON)
      list(GET status 0 rc)
      if(NOT rc EQUAL 0)
        file(REMOVE ${tarball}.part)
        list(GET status 1 why)
        message(FATAL_ERROR "zint build: ${URL} could not be fetched (${why}); give the release "
                            "tarball ${name} with -DTARN_ZINT_SOURCE=<file>")
      endif()
      file(RENAME ${tarball}.part ${tarball})
    endif()
  endif()
  file(SHA256 ${tarball} h)
  if(NOT h STREQUAL SHA256)
    message(FATAL_ERROR "zint build: ${tarball} has the sha256 ${h}, not zint ${VERSION}'s ${SHA256}")
  endif()
  set(origin "tarball ${h}")
endif()

tarn_source_inputs(inputs patches "zint ${VERSION}\n${origin}\nCC=${CC}\nCXX=${CXX}\nCFLAGS=${CFLAGS}\n" ${PATCH_DIR})
set(stamp ${WORK_DIR}/zint.stamp)
tarn_source_current(current ${stamp} ${INSTALL_DIR}/lib/libzint.a "${inputs}")
if(current)
  return()
endif()

set(src ${WORK_DIR}/zint-${VERSION}-src)
set(bin ${WORK_DIR}/build)
set(log ${WORK_DIR}/zint-build.log)
file(REMOVE_RECURSE ${src} ${bin} ${INSTALL_DIR} ${stamp})
file(WRITE ${log} "")

if(SOURCE AND IS_DIRECTORY ${SOURCE})
  file(COPY ${SOURCE}/ DESTINATION ${src})
else()
  # The release tarball holds one folder, zint-VERSION-src.
  file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${WORK_DIR})
endif()
if(NOT EXISTS ${src}/backend/zint.h)
  message(FATAL_ERROR "zint build: the source does not hold zint-${VERSION}-src/backend/zint.h")
endif()

foreach(p IN LISTS patches)
  get_filename_component(n ${p} NAME)
  tarn_source_run(zint ${src} ${log} "patch ${n}" patch -p1 --forward --batch --no-backup-if-mismatch -i ${p})
endforeach()

# The library alone, without PNG output (we draw from its bitmap), Qt or the front end.
# Build type None: CFLAGS are all the flags.
tarn_source_run(zint ${src} ${log} configure ${CMAKE_COMMAND} -S ${src} -B ${bin} -DCMAKE_BUILD_TYPE=None
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_C_FLAGS=${CFLAGS}"
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DZINT_STATIC=ON -DZINT_USE_PNG=OFF -DZINT_USE_QT=OFF)
tarn_source_run(zint ${src} ${log} build ${CMAKE_COMMAND} --build ${bin} --target zint-static -j ${JOBS})
file(MAKE_DIRECTORY ${INSTALL_DIR}/lib ${INSTALL_DIR}/include)
file(COPY_FILE ${bin}/backend/libzint-static.a ${INSTALL_DIR}/lib/libzint.a)
file(COPY_FILE ${src}/backend/zint.h ${INSTALL_DIR}/include/zint.h)
file(WRITE ${stamp} "${inputs}")
list(LENGTH patches npatches)
message(STATUS "Built zint ${VERSION} (${origin}, ${npatches} patches) into ${INSTALL_DIR}")
