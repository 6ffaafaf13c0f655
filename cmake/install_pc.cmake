# Run by cmake --install: writes tarn.pc for the prefix actually installed to (which
# `cmake --install --prefix` may change after configuring) and installs it.
# Set before: tarn_pc_template, tarn_pc_work, tarn_libdir, tarn_includedir, PROJECT_VERSION.
set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(dir libdir includedir)
  if(IS_ABSOLUTE "${tarn_${dir}}")
    set(${dir} "${tarn_${dir}}")
  else()
    set(${dir} "\${prefix}/${tarn_${dir}}")
  endif()
endforeach()
configure_file("${tarn_pc_template}" "${tarn_pc_work}/tarn.pc" @ONLY)
if(IS_ABSOLUTE "${tarn_libdir}")
  set(tarn_pc_destination "${tarn_libdir}/pkgconfig")
else()
  set(tarn_pc_destination "${CMAKE_INSTALL_PREFIX}/${tarn_libdir}/pkgconfig")
endif()
file(INSTALL DESTINATION "${tarn_pc_destination}" TYPE FILE FILES "${tarn_pc_work}/tarn.pc")
