# Builds PAPPL as a static library into the build tree: unpacks its release source, applies
# our patch series (cmake/pappl/patches/*.patch, in the order of their numbers), configures
# it with the compiler and flags of our build and installs it below INSTALL_DIR.
#
#   cmake -DSOURCE=<tarball or unpacked tree, or empty to fetch the tag> -DVERSION=1.4.11
#         -DCOMMIT=<the tag's commit> -DREPOSITORY=<git URL> -DPATCH_DIR=<dir>
#         -DWORK_DIR=<dir> -DINSTALL_DIR=<dir> -DCC=<compiler> -DCFLAGS=<flags>
#         -DLDFLAGS=<flags> -DJOBS=<n> -DUNAVAILABLE=<file> -P build.cmake
#
# It runs while our build is configured (cmake/pappl.cmake) and does nothing when the
# source, the patches, the compiler and the flags are those of the last run: a changed
# patch rebuilds PAPPL, an unchanged tree costs a hash of the inputs.
cmake_minimum_required(VERSION 3.25)

foreach(v VERSION COMMIT PATCH_DIR WORK_DIR INSTALL_DIR CC UNAVAILABLE)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "pappl build: ${v} is not given")
  endif()
endforeach()
if(NOT JOBS)
  set(JOBS 4)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../source_build.cmake)
file(REMOVE ${UNAVAILABLE})

# What the result depends on. A fetched tag is checked by its commit, a given source by
# its own hash.
if(SOURCE)
  if(IS_DIRECTORY ${SOURCE})
    set(origin "tree ${SOURCE}")
  else()
    file(SHA256 ${SOURCE} source_hash)
    set(origin "tarball ${source_hash}")
  endif()
else()
  set(origin "tag v${VERSION} commit ${COMMIT}")
endif()
tarn_source_inputs(inputs patches "pappl ${VERSION}\n${origin}\nCC=${CC}\nCFLAGS=${CFLAGS}\nLDFLAGS=${LDFLAGS}\n"
                   ${PATCH_DIR})
set(stamp ${WORK_DIR}/pappl.stamp)
tarn_source_current(current ${stamp} ${INSTALL_DIR}/lib/libpappl.a "${inputs}")
if(current)
  return()
endif()

set(src ${WORK_DIR}/pappl-${VERSION})
file(REMOVE_RECURSE ${src} ${INSTALL_DIR} ${stamp})
file(MAKE_DIRECTORY ${WORK_DIR})

set(log ${WORK_DIR}/pappl-build.log)
file(WRITE ${log} "")

if(SOURCE AND IS_DIRECTORY ${SOURCE})
  file(COPY ${SOURCE}/ DESTINATION ${src})
elseif(SOURCE)
  # The release tarball holds one folder, pappl-VERSION.
  file(ARCHIVE_EXTRACT INPUT ${SOURCE} DESTINATION ${WORK_DIR})
  if(NOT EXISTS ${src}/configure)
    message(FATAL_ERROR "pappl build: ${SOURCE} does not hold pappl-${VERSION}/configure")
  endif()
else()
  # No copy at hand: the release tag from PAPPL's repository, accepted only when the tag
  # names the commit it was released from.
  # A tag that cannot be fetched (no git, no network) leaves the file UNAVAILABLE saying
  # why, and no PAPPL: the caller builds everything else.
  find_package(Git)
  if(NOT GIT_FOUND)
    file(WRITE ${UNAVAILABLE} "git is not installed to fetch its release tag v${VERSION}")
    return()
  endif()
  message(STATUS "Fetching PAPPL v${VERSION} from ${REPOSITORY}")
  execute_process(COMMAND ${GIT_EXECUTABLE} clone --quiet --depth 1 --branch v${VERSION} ${REPOSITORY} ${src}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(WRITE ${UNAVAILABLE} "its release tag v${VERSION} could not be fetched from ${REPOSITORY}")
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${src} rev-parse HEAD OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT head STREQUAL COMMIT)
    message(FATAL_ERROR "pappl build: the tag v${VERSION} of ${REPOSITORY} is commit ${head}, not ${COMMIT}")
  endif()
endif()

foreach(p IN LISTS patches)
  get_filename_component(n ${p} NAME)
  tarn_source_run(pappl ${src} ${log} "patch ${n}" patch -p1 --forward --batch --no-backup-if-mismatch -i ${p})
endforeach()

# Each library PAPPL can use is asked for by name, so that a missing -dev package stops
# the build here instead of leaving a PAPPL without PNG, JPEG, USB or PAM.
tarn_source_run(pappl ${src} ${log} configure ${CMAKE_COMMAND} -E env "CC=${CC}" "CFLAGS=${CFLAGS}" "LDFLAGS=${LDFLAGS}"
    ./configure --prefix=${INSTALL_DIR} --enable-static --disable-shared
    --with-dnssd=avahi --with-tls=gnutls
    --enable-libjpeg --enable-libpng --enable-libusb --enable-libpam)
# The library alone: PAPPL's test suite and documentation are not ours to build.
tarn_source_run(pappl ${src} ${log} make make -C pappl -j${JOBS})
tarn_source_run(pappl ${src} ${log} install make -C pappl install)
file(WRITE ${stamp} "${inputs}")
list(LENGTH patches npatches)
message(STATUS "Built PAPPL ${VERSION} (${origin}, ${npatches} patches) into ${INSTALL_DIR}")
