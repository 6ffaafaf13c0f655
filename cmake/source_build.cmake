# What the builds of a dependency from its release source share: in their scripts
# (cmake/pappl/build.cmake, cmake/zint/build.cmake) the inputs their stamps hold and the
# steps they run with a log; in the configure step (cmake/pappl.cmake, cmake/zint.cmake)
# what makes it run again.

# tarn_source_inputs(VAR PATCHES_VAR TEXT PATCH_DIR): the patches of PATCH_DIR in the order
# of their numbers into PATCHES_VAR, and into VAR what the result depends on: TEXT (the
# release, its origin, the compilers and flags), each patch's hash, and the hashes of the
# calling script and of this file.
function(tarn_source_inputs var patches_var text patch_dir)
  file(GLOB patches LIST_DIRECTORIES false ${patch_dir}/*.patch)
  list(SORT patches COMPARE NATURAL)
  foreach(p IN LISTS patches)
    file(SHA256 ${p} h)
    get_filename_component(n ${p} NAME)
    string(APPEND text "patch ${n} ${h}\n")
  endforeach()
  foreach(script ${CMAKE_CURRENT_LIST_FILE} ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
    file(SHA256 ${script} h)
    string(APPEND text "script ${h}\n")
  endforeach()
  set(${var} "${text}" PARENT_SCOPE)
  set(${patches_var} "${patches}" PARENT_SCOPE)
endfunction()

# tarn_source_run(NAME DIR LOG WHAT COMMAND...): runs COMMAND in DIR, its output appended to
# LOG; a failure stops the configure step with the end of that output.
function(tarn_source_run name dir log what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(APPEND ${log} "== ${what}: ${ARGN}\n${out}\n")
  if(NOT rc EQUAL 0)
    string(LENGTH "${out}" n)
    if(n GREATER 6000)
      math(EXPR from "${n} - 6000")
      string(SUBSTRING "${out}" ${from} -1 out)
    endif()
    message(FATAL_ERROR "${name} build: ${what} failed (${rc}); the whole log is ${log}\n${out}")
  endif()
endfunction()

# tarn_source_current(VAR STAMP LIBRARY INPUTS): TRUE in VAR when LIBRARY is there and was
# built from INPUTS, which STAMP holds.
function(tarn_source_current var stamp library inputs)
  set(current FALSE)
  if(EXISTS ${stamp} AND EXISTS ${library})
    file(READ ${stamp} last)
    if(last STREQUAL inputs)
      set(current TRUE)
    endif()
  endif()
  set(${var} ${current} PARENT_SCOPE)
endfunction()

# tarn_source_configure_depends(PATCH_DIR SCRIPT SOURCE), in the configure step: a new,
# changed or removed patch, a change of SCRIPT or of this file, or a new SOURCE tarball
# configures (and so builds the dependency) again.
function(tarn_source_configure_depends patch_dir script source)
  file(GLOB patches CONFIGURE_DEPENDS ${patch_dir}/*.patch)
  set(depends ${patches} ${script} ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  if(source AND NOT IS_DIRECTORY ${source})
    list(APPEND depends ${source})
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${depends})
endfunction()
