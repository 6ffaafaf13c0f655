# The printer application: submit-to-output time of receipt jobs, back to back
# (hyperfine). Needs the application, the PPDs (for cupsfilter) and the example receipt.
if(TARGET tarn-printer-app AND TARGET tarn_ppds AND TARGET tarn_examples)
  set(TARN_APP $<TARGET_FILE:tarn-printer-app>)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/app_jobs.sh.in ${CMAKE_CURRENT_BINARY_DIR}/app_jobs.sh.tmp @ONLY)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_app_jobs
       INPUT ${CMAKE_CURRENT_BINARY_DIR}/app_jobs.sh.tmp
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  add_custom_target(bench_app_jobs_deps ALL DEPENDS tarn-printer-app tarn_ppds tarn_examples)
  if(TARN_BUILD_TESTS)
    add_test(NAME bench_smoke.app_jobs COMMAND ${CMAKE_CURRENT_BINARY_DIR}/bench_app_jobs 2)
    set_tests_properties(bench_smoke.app_jobs PROPERTIES TIMEOUT 120 ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/app/lsan.supp")
  endif()
endif()
