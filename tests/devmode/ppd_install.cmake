# Installs the ppd component for the /usr prefix into DESTDIR and checks that exactly the
# PPDs of the index landed in /usr/share/ppd/tarn and those of the Chinese index in its
# zh_CN folder, and that CUPS's driver lister (what lpinfo -m shows) lists
# every one of them from that tree.
#   cmake -DBINARY_DIR=<build dir> -DINDEX=<models.tsv> -DINDEX_ZH_CN=<models-zh_CN.tsv>
#         -DROOT=<scratch dir> -P ppd_install.cmake
set(destdir ${ROOT}/destdir)
file(REMOVE_RECURSE ${ROOT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${destdir}
                        ${CMAKE_COMMAND} --install ${BINARY_DIR} --component ppd --prefix /usr
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

include(${CMAKE_CURRENT_LIST_DIR}/ppd_index.cmake)
set(expected)
set(files)   # paths below tarn/
macro(tarn_expect_ppds index folder)
  tarn_ppd_paths(${index} ppds)
  foreach(ppd IN LISTS ppds)
    get_filename_component(file ${ppd} NAME)
    list(APPEND files ${folder}${file})
    list(APPEND expected ${destdir}/usr/share/ppd/tarn/${folder}${file})
  endforeach()
endmacro()
tarn_expect_ppds(${INDEX} "")
tarn_expect_ppds(${INDEX_ZH_CN} "zh_CN/")
list(SORT expected)
file(GLOB_RECURSE installed ${destdir}/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR
          "expected the PPDs of ${INDEX} in ${destdir}/usr/share/ppd/tarn, got: ${installed}")
endif()

# cups-driverd lists the PPDs below its data directory's "model" folder by their path
# there, as it does for /usr/share/ppd; its answer is an IPP message.
execute_process(COMMAND cups-config --serverbin OUTPUT_VARIABLE serverbin
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY ${ROOT}/data ${ROOT}/cache)
file(CREATE_LINK ${destdir}/usr/share/ppd ${ROOT}/data/model SYMBOLIC)
execute_process(COMMAND ${CMAKE_COMMAND} -E env CUPS_DATADIR=${ROOT}/data
                        CUPS_CACHEDIR=${ROOT}/cache CUPS_SERVERROOT=${ROOT}
                        ${serverbin}/daemon/cups-driverd list 1 0 requested-attributes=ppd-name
                OUTPUT_FILE ${ROOT}/list.ipp ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${ROOT}/list.ipp listed REGEX "tarn/")
string(JOIN "\n" listed ${listed})
set(missing)
foreach(file IN LISTS files)
  string(REPLACE "." "\\." pattern "${file}")
  # Each value is one string, after the byte of its length (which may be any character).
  if(NOT listed MATCHES "(^|\n).?tarn/${pattern}")
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "cups-driverd does not list: ${missing}")
endif()
list(LENGTH files count)
message(STATUS "${count} PPDs installed and listed")
file(REMOVE_RECURSE ${ROOT})
