# Where cmake --install puts what CUPS must find. Both are relative to the install prefix,
# so that `cmake --install --prefix DIR` moves them too:
#   TARN_CUPS_FILTER_DIR  the filter; CUPS runs filters only from <serverbin>/filter
#   TARN_PPD_INSTALL_DIR  the PPDs; cups-driverd lists the PPDs below <datadir>/ppd
# For the /usr prefix the filter directory is CUPS's own (cups-config --serverbin);
# for any other prefix it is <prefix>/lib/cups/filter, where a non-root install can write
# and from where an administrator can link or copy it.
set(tarn_filter_dir_default lib/cups/filter)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  execute_process(COMMAND cups-config --serverbin
                  OUTPUT_VARIABLE tarn_serverbin OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE tarn_cups_config_result)
  if(NOT tarn_cups_config_result EQUAL 0 OR NOT tarn_serverbin)
    message(FATAL_ERROR "cups-config --serverbin failed: is libcups2-dev installed?")
  endif()
  cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX "${tarn_serverbin}" NORMALIZE tarn_below_prefix)
  if(tarn_below_prefix)
    file(RELATIVE_PATH tarn_serverbin_rel "${CMAKE_INSTALL_PREFIX}" "${tarn_serverbin}")
    set(tarn_filter_dir_default ${tarn_serverbin_rel}/filter)
  else()
    set(tarn_filter_dir_default ${tarn_serverbin}/filter)
  endif()
endif()
set(TARN_CUPS_FILTER_DIR ${tarn_filter_dir_default} CACHE STRING
    "Where cmake --install puts the filter (relative to the install prefix, or absolute)")
# Build trees configured by earlier versions hold the PPD directory as a fixed absolute
# PATH entry, which would ignore the prefix: drop it.
get_property(tarn_ppd_dir_type CACHE TARN_PPD_INSTALL_DIR PROPERTY TYPE)
if(tarn_ppd_dir_type STREQUAL "PATH" AND TARN_PPD_INSTALL_DIR STREQUAL "/usr/share/ppd/tarn")
  unset(TARN_PPD_INSTALL_DIR CACHE)
endif()
set(TARN_PPD_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/ppd/tarn CACHE STRING
    "Where cmake --install puts the PPDs (relative to the install prefix, or absolute)")
