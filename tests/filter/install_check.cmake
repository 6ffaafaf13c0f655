# Installs the filter component into DESTDIR and checks that exactly the filter landed
# in <cups serverbin>/filter.
execute_process(COMMAND cups-config --serverbin OUTPUT_VARIABLE serverbin OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${DESTDIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR}
                        ${CMAKE_COMMAND} --install ${BINARY_DIR} --component filter
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed ${DESTDIR}/*)
if(NOT installed STREQUAL "${DESTDIR}${serverbin}/filter/rastertotarn")
  message(FATAL_ERROR "expected only ${DESTDIR}${serverbin}/filter/rastertotarn, got: ${installed}")
endif()
file(REMOVE_RECURSE ${DESTDIR})
