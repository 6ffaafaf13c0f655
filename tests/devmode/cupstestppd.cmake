# Runs cupstestppd over every PPD of the index; any failure fails the test.
#   cmake -DINDEX=<models.tsv> -DCUPSTESTPPD=<path> -DFILTER=<rastertotarn or empty>
#         -DROOT=<scratch dir> -P cupstestppd.cmake
# With the filter built, it is staged under ROOT at the place CUPS runs filters from, so
# that cupstestppd checks the PPD's cupsFilter against the real program; without it the
# filter checks are skipped.
include(${CMAKE_CURRENT_LIST_DIR}/ppd_index.cmake)
tarn_ppd_paths(${INDEX} ppds)
set(check_args)
if(FILTER AND EXISTS ${FILTER})
  execute_process(COMMAND cups-config --serverbin OUTPUT_VARIABLE serverbin
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${ROOT})
  file(MAKE_DIRECTORY ${ROOT}${serverbin}/filter)
  file(CREATE_LINK ${FILTER} ${ROOT}${serverbin}/filter/rastertotarn SYMBOLIC)
  list(APPEND check_args -R ${ROOT})
else()
  message(STATUS "rastertotarn not built: skipping the filter checks")
  list(APPEND check_args -I filters)
endif()

set(count 0)
set(failed)
foreach(ppd IN LISTS ppds)
  math(EXPR count "${count} + 1")
  execute_process(COMMAND ${CUPSTESTPPD} ${check_args} -v ${ppd}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0 OR out MATCHES "\\*\\*FAIL\\*\\*")
    list(APPEND failed ${ppd})
    message("${out}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no PPDs listed in ${INDEX}")
endif()
if(failed)
  message(FATAL_ERROR "cupstestppd failed on: ${failed}")
endif()
message(STATUS "cupstestppd passed on ${count} PPDs")
