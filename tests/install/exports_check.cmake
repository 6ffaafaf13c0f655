# libtarn.so exports exactly what the public headers declare: every function and object
# of include/tarn/*.h, and nothing else (no internal helper, table or C++ symbol).
#   cmake -DLIBRARY=<libtarn.so> -DHEADERS=<include/tarn> -DNM=<nm> -P exports_check.cmake
file(GLOB headers ${HEADERS}/*.h)
set(declared)
foreach(header IN LISTS headers)
  file(STRINGS ${header} lines)
  foreach(line IN LISTS lines)
    # Declarations start in the first column: "int tarn_x(", "char *get_item(",
    # "const model_brief *tarn_y(", "extern const char FONTS_2[];".
    if(line MATCHES "^[a-z][a-z0-9_ ]*[ *]([A-Za-z_][A-Za-z0-9_]*)\\(")
      list(APPEND declared ${CMAKE_MATCH_1})
    elseif(line MATCHES "^extern [^;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)(\\[[^]]*\\])?;")
      list(APPEND declared ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES declared)
list(LENGTH declared declared_count)
if(declared_count LESS 40)
  message(FATAL_ERROR "only ${declared_count} declarations found in ${HEADERS}: ${declared}")
endif()

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE nm_out COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(exported)
foreach(line IN LISTS nm_lines)
  if(line MATCHES "^([^ ]+) ")
    set(name ${CMAKE_MATCH_1})
    # The sanitizers' own markers of a sanitized build.
    if(NOT name MATCHES "^__odr_asan\\.")
      list(APPEND exported ${name})
    endif()
  endif()
endforeach()

set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
if(missing OR extra)
  message(FATAL_ERROR "libtarn.so exports do not follow the public headers\n"
                      "  declared but not exported: ${missing}\n"
                      "  exported but not declared: ${extra}")
endif()
list(LENGTH exported count)
message(STATUS "libtarn.so exports the ${count} declarations of the public headers")
