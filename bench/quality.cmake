# The print quality benchmark bench/print-quality: the chart maker (zint draws its codes),
# built with the printer application, which it measures beside the filter.
if(TARGET tarn-printer-app AND TARGET rastertotarn)
  find_package(PNG REQUIRED)
  add_executable(quality_chart ${CMAKE_CURRENT_LIST_DIR}/quality_chart.cpp)
  target_link_libraries(quality_chart PRIVATE tarn_zint PNG::PNG)
  tarn_warnings(quality_chart)
  if(TARN_BUILD_TESTS)
    add_test(NAME bench_smoke.print_quality
             COMMAND ${PROJECT_SOURCE_DIR}/bench/print-quality --build ${PROJECT_BINARY_DIR})
    set_tests_properties(bench_smoke.print_quality PROPERTIES TIMEOUT 240
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/app/lsan.supp")
  endif()
endif()
