# The printer application: whole documents (PNG, JPEG, PWG raster) printed on a folder and
# on a network printer that answers status, each job from submission until completed, and
# the cost per job over many jobs, beside Debian's lprint in the same run (bench_app_jobs,
# app_job_client.cpp, which checks every job's bytes with the stream decoder of tools/).
# Needs the application and the example receipt.
if(TARGET tarn-printer-app AND TARGET tarn_examples)
  find_package(Threads REQUIRED)
  add_executable(app_job_client app_job_client.cpp)
  target_link_libraries(app_job_client PRIVATE cups_deps tarn_stream_decode Threads::Threads)
  tarn_warnings(app_job_client)
  set(TARN_APP $<TARGET_FILE:tarn-printer-app>)
  set(TARN_APP_JOB_CLIENT $<TARGET_FILE:app_job_client>)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/app_jobs.sh.in ${CMAKE_CURRENT_BINARY_DIR}/app_jobs.sh.tmp @ONLY)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_app_jobs
       INPUT ${CMAKE_CURRENT_BINARY_DIR}/app_jobs.sh.tmp
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  add_custom_target(bench_app_jobs_deps ALL DEPENDS tarn-printer-app app_job_client tarn_examples)
  if(TARN_BUILD_TESTS)
    add_test(NAME bench_smoke.app_jobs COMMAND ${CMAKE_CURRENT_BINARY_DIR}/bench_app_jobs 4 20)
    set_tests_properties(bench_smoke.app_jobs PROPERTIES TIMEOUT 180 ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/app/lsan.supp")
  endif()
endif()
