# Installs the tools component into DESTDIR and checks that exactly tarn-decode and its
# manual page landed, the program runnable and the page readable by man.
file(REMOVE_RECURSE ${DESTDIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR}
                        ${CMAKE_COMMAND} --install ${BINARY_DIR} --component tools --prefix /usr
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed ${DESTDIR}/*)
set(expected "${DESTDIR}/usr/bin/tarn-decode;${DESTDIR}/usr/share/man/man1/tarn-decode.1")
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "expected ${expected}, got: ${installed}")
endif()
execute_process(COMMAND ${DESTDIR}/usr/bin/tarn-decode --help RESULT_VARIABLE status
                OUTPUT_VARIABLE usage)
if(NOT status EQUAL 0 OR NOT usage MATCHES "usage: tarn-decode")
  message(FATAL_ERROR "installed tarn-decode --help: status ${status}, ${usage}")
endif()
execute_process(COMMAND groff -man -ww -z ${DESTDIR}/usr/share/man/man1/tarn-decode.1
                RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "the manual page does not format cleanly: ${warnings}")
endif()
file(REMOVE_RECURSE ${DESTDIR})
