# Installs the tools component into DESTDIR and checks that exactly tarn-decode,
# tarn-printer-sim and their manual pages landed, the programs runnable and the pages
# readable by man.
file(REMOVE_RECURSE ${DESTDIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR}
                        ${CMAKE_COMMAND} --install ${BINARY_DIR} --component tools --prefix /usr
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed ${DESTDIR}/*)
set(expected ${DESTDIR}/usr/bin/tarn-decode ${DESTDIR}/usr/bin/tarn-printer-sim
             ${DESTDIR}/usr/share/man/man1/tarn-decode.1 ${DESTDIR}/usr/share/man/man1/tarn-printer-sim.1)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "expected ${expected}, got: ${installed}")
endif()
foreach(program tarn-decode tarn-printer-sim)
  execute_process(COMMAND ${DESTDIR}/usr/bin/${program} --help RESULT_VARIABLE status
                  OUTPUT_VARIABLE usage)
  if(NOT status EQUAL 0 OR NOT usage MATCHES "usage: ${program}")
    message(FATAL_ERROR "installed ${program} --help: status ${status}, ${usage}")
  endif()
  execute_process(COMMAND groff -man -ww -z ${DESTDIR}/usr/share/man/man1/${program}.1
                  RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "the manual page of ${program} does not format cleanly: ${warnings}")
  endif()
endforeach()
file(REMOVE_RECURSE ${DESTDIR})
