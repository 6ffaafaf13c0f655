# Installs the filter component below a prefix of its own and checks that exactly the
# filter and its manual page landed there, the filter in lib/cups/filter.
file(REMOVE_RECURSE ${DESTDIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR
                        ${CMAKE_COMMAND} --install ${BINARY_DIR} --component filter --prefix ${DESTDIR}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed ${DESTDIR}/*)
set(expected ${DESTDIR}/lib/cups/filter/rastertotarn ${DESTDIR}/share/man/man8/rastertotarn.8)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "expected only ${expected}, got: ${installed}")
endif()
file(REMOVE_RECURSE ${DESTDIR})
