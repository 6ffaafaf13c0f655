# The install directories of the filter and the PPDs follow the install prefix; for the
# /usr prefix the filter goes to CUPS's own filter directory.
#   cmake -DSOURCE_DIR=<project> -P install_dirs_check.cmake
execute_process(COMMAND cups-config --serverbin OUTPUT_VARIABLE serverbin
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# prefix | filter directory (below the prefix, or absolute) | PPD directory
set(cases
  "/usr|${serverbin}/filter|/usr/share/ppd/tarn"
  "/usr/local|/usr/local/lib/cups/filter|/usr/local/share/ppd/tarn"
  "/home/admin/tarn|/home/admin/tarn/lib/cups/filter|/home/admin/tarn/share/ppd/tarn")
set(failed)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 prefix)
  list(GET fields 1 want_filter)
  list(GET fields 2 want_ppd)
  # A fresh cmake per case: the directories are cache entries, set once.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/install_dirs_case.cmake "
    set(CMAKE_INSTALL_PREFIX ${prefix})
    set(CMAKE_INSTALL_DATAROOTDIR share)
    include(${SOURCE_DIR}/cmake/install_dirs.cmake)
    foreach(dir TARN_CUPS_FILTER_DIR TARN_PPD_INSTALL_DIR)
      if(NOT IS_ABSOLUTE \"\${\${dir}}\")
        set(\${dir} \"\${CMAKE_INSTALL_PREFIX}/\${\${dir}}\")
      endif()
    endforeach()
    message(\"\${TARN_CUPS_FILTER_DIR}|\${TARN_PPD_INSTALL_DIR}\")
  ")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_BINARY_DIR}/install_dirs_case.cmake
                  ERROR_VARIABLE got ERROR_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT got STREQUAL "${want_filter}|${want_ppd}")
    list(APPEND failed "prefix ${prefix}: got ${got}, want ${want_filter}|${want_ppd}")
  endif()
endforeach()
file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/install_dirs_case.cmake)
if(failed)
  string(JOIN "\n  " failed ${failed})
  message(FATAL_ERROR "install directories:\n  ${failed}")
endif()
