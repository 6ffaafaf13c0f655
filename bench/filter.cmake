# The whole-filter benchmark bench/filter-bench: the job maker, the floor program (libcups'
# raster reader copying its input to its output, linked as the filter is), and the filter
# built twice with its trace path in this tree, once where the trace can be written and
# once where it cannot be opened (tracing off). Same sources as the installed filter.
add_executable(filter_bench_job ${CMAKE_CURRENT_LIST_DIR}/filter_bench_job.cpp)
target_link_libraries(filter_bench_job PRIVATE cups_deps)
tarn_warnings(filter_bench_job)

# The linker leaves out a library the floor calls nothing of (libdeflate, libcups itself);
# the filter loads them, so the floor must too.
add_executable(filter_bench_floor ${CMAKE_CURRENT_LIST_DIR}/filter_bench_floor.cpp)
target_link_options(filter_bench_floor PRIVATE LINKER:--no-as-needed)
target_link_libraries(filter_bench_floor PRIVATE tarn_job)
tarn_warnings(filter_bench_floor)

set(TARN_FILTER_BENCH_TRACE ${CMAKE_CURRENT_BINARY_DIR}/filter-bench-trace)
foreach(variant trace notrace)
  if(variant STREQUAL trace)
    set(path ${TARN_FILTER_BENCH_TRACE})
  else()
    set(path ${CMAKE_CURRENT_BINARY_DIR}/no-such-directory/tarn-raster)
  endif()
  add_executable(rastertotarn_bench_${variant} ${PROJECT_SOURCE_DIR}/src/filter/rastertotarn.cpp)
  target_link_libraries(rastertotarn_bench_${variant} PRIVATE tarn_job)
  target_compile_definitions(rastertotarn_bench_${variant} PRIVATE TARN_TRACE_PATH="${path}")
  tarn_warnings(rastertotarn_bench_${variant})
endforeach()

# scripts/test runs the benchmark once on tiny jobs, timing nothing that is checked.
if(TARN_BUILD_TESTS)
  add_test(NAME bench_smoke.filter_bench
           COMMAND ${PROJECT_SOURCE_DIR}/bench/filter-bench --smoke --build ${PROJECT_BINARY_DIR})
  set_tests_properties(bench_smoke.filter_bench PROPERTIES TIMEOUT 120)
endif()
