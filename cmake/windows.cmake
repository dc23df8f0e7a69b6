# The Windows cross build's own settings: programs run through Wine in a
# prefix of the build's own (made on first configure), and GoogleTest built
# from Debian's source package for the target.
if(NOT WIN32 OR NOT CMAKE_CROSSCOMPILING)
  return()
endif()

# MinGW's own printf and scanf: the C99 conversions (two-digit exponents,
# %zu, %lld, correctly rounded reads) instead of the system DLL's.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
# M_PI and its kin, which glibc's headers give C++ anyway.
add_compile_definitions(_USE_MATH_DEFINES)
# GCC checks printf-like attributes against the system DLL's formats here,
# not the ones above; the Linux build checks them.
add_compile_options(-Wno-format)

set(CFDLINK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the tests run in")
if(CFDLINK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${CFDLINK_WINEPREFIX} WINEDEBUG=-all ${CFDLINK_WINE})
  if(NOT EXISTS ${CFDLINK_WINEPREFIX}/system.reg)
    message(STATUS "Setting up the Wine prefix ${CFDLINK_WINEPREFIX}")
    get_filename_component(wine_dir ${CFDLINK_WINE} DIRECTORY)
    find_program(CFDLINK_WINEBOOT wineboot HINTS ${wine_dir})
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${CFDLINK_WINEPREFIX} WINEDEBUG=-all
              WINEDLLOVERRIDES=mscoree,mshtml= ${CFDLINK_WINEBOOT} -i
      RESULT_VARIABLE wineboot_rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT wineboot_rc EQUAL 0)
      message(WARNING "wineboot failed (${wineboot_rc}): the tests may not start")
    endif()
  endif()
endif()

set(CFDLINK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")

# The install folder is what a Windows user unpacks: the programs side by
# side at its top, with a README written for Windows and cmd, the full
# manual (the project's README), the documents and the examples.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME MANUAL.md)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples
        PATTERN "*.sh" EXCLUDE PATTERN "*.lb2" EXCLUDE PATTERN "*.cfdlb2" EXCLUDE PATTERN "*.sta" EXCLUDE)

# long has 32 bits here: the PYX reader hands 64-bit index ranges to the
# heap's long ones. The values come from 32-bit fields and a range past a
# long ends in the heap's range report, but the narrowing shows; it stays a
# warning here until the heap takes 64-bit ranges.
set_source_files_properties(${PROJECT_SOURCE_DIR}/Source/readers/pyx_reader.cpp PROPERTIES COMPILE_OPTIONS -Wno-error=conversion)
