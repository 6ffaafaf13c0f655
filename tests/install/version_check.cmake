# The one version (the project's) is the one every place that cannot take it from the
# build also says: the top entry of debian/changelog, and the manual pages as installed.
#   cmake -DVERSION=<project version> -DSOURCE_DIR=<tree> -DMAN_DIR=<configured pages> -P version_check.cmake
file(STRINGS ${SOURCE_DIR}/debian/changelog top LIMIT_COUNT 1)
if(NOT top MATCHES "^rastertotarn \\(([^)-]+)(-[^)]*)?\\) ")
  message(FATAL_ERROR "debian/changelog does not start with an entry of rastertotarn: ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "debian/changelog is at ${CMAKE_MATCH_1}, the project at ${VERSION}: add the changelog's entry")
endif()
foreach(page rastertotarn.8 tarn-printer-app.8)
  file(STRINGS ${MAN_DIR}/${page} th LIMIT_COUNT 1)
  if(NOT th MATCHES "\"rastertotarn ${VERSION}\"")
    message(FATAL_ERROR "${page} does not name rastertotarn ${VERSION}: ${th}")
  endif()
endforeach()
message(STATUS "version ${VERSION} everywhere")
