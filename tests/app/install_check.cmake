# Installs the app component into DESTDIR and checks that exactly the program (in bin, on
# every user's PATH, and a link to it in sbin, where it was), its password checker, their
# systemd units (pointing at the installed programs), its sysusers.d, tmpfiles.d and PAM
# files and its manual page landed, the program runnable and the page readable by man.
file(REMOVE_RECURSE ${DESTDIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR}
                        ${CMAKE_COMMAND} --install ${BINARY_DIR} --component app --prefix ${PREFIX}
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed ${DESTDIR}/*)
list(SORT installed)
set(expected "${DESTDIR}${PREFIX}/bin/tarn-printer-app;${DESTDIR}${PREFIX}/etc/pam.d/tarn-printer-app;${DESTDIR}${PREFIX}/lib/systemd/system/tarn-printer-app-auth.service;${DESTDIR}${PREFIX}/lib/systemd/system/tarn-printer-app-auth.socket;${DESTDIR}${PREFIX}/lib/systemd/system/tarn-printer-app.service;${DESTDIR}${PREFIX}/lib/sysusers.d/tarn-printer-app.conf;${DESTDIR}${PREFIX}/lib/tmpfiles.d/tarn-printer-app.conf;${DESTDIR}${PREFIX}/libexec/tarn-printer-app/tarn-printer-app-auth;${DESTDIR}${PREFIX}/sbin/tarn-printer-app;${DESTDIR}${PREFIX}/share/man/man8/tarn-printer-app.8")
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "expected ${expected}, got: ${installed}")
endif()
file(READ_SYMLINK ${DESTDIR}${PREFIX}/sbin/tarn-printer-app link)
if(NOT link STREQUAL "../bin/tarn-printer-app")
  message(FATAL_ERROR "sbin/tarn-printer-app is not the link ../bin/tarn-printer-app: ${link}")
endif()
execute_process(COMMAND ${DESTDIR}${PREFIX}/bin/tarn-printer-app --help RESULT_VARIABLE status
                OUTPUT_VARIABLE usage ERROR_VARIABLE usage)
if(NOT status EQUAL 0 OR NOT usage MATCHES "Usage: tarn-printer-app")
  message(FATAL_ERROR "installed tarn-printer-app --help: status ${status}, ${usage}")
endif()
file(STRINGS ${DESTDIR}${PREFIX}/lib/systemd/system/tarn-printer-app.service exec REGEX "^ExecStart=")
if(NOT exec MATCHES "^ExecStart=${PREFIX}/bin/tarn-printer-app server")
  message(FATAL_ERROR "the unit does not run the installed program: ${exec}")
endif()
file(STRINGS ${DESTDIR}${PREFIX}/lib/systemd/system/tarn-printer-app-auth.service exec REGEX "^ExecStart=")
if(NOT exec MATCHES "^ExecStart=${PREFIX}/libexec/tarn-printer-app/tarn-printer-app-auth ")
  message(FATAL_ERROR "the checker's unit does not run the installed checker: ${exec}")
endif()
execute_process(COMMAND groff -man -ww -z ${DESTDIR}${PREFIX}/share/man/man8/tarn-printer-app.8
                RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "the manual page does not format cleanly: ${warnings}")
endif()
file(REMOVE_RECURSE ${DESTDIR})
