# cmake --install: the libraries, the public headers, the tool, a CMake
# package (find_package(tessarine) -> tessarine::tessarine,
# tessarine::tessarine_static), tessarine.pc and the Python package.
include(CMakePackageConfigHelpers)

# Completely or not at all: a build folder in which something is not built
# yet stops the install before a file is copied, and says what to run.
install(CODE "
  foreach(built \"$<TARGET_FILE:tessarine>\" \"$<TARGET_FILE:tessarine_static>\" \"$<TARGET_FILE:tessarine_cli>\" ${TESSARINE_MANPAGE} ${TESSARINE_MSVC_IMPORT})
    if(NOT EXISTS \"\${built}\")
      message(FATAL_ERROR \"\${built} is not built yet: run cmake --build ${CMAKE_BINARY_DIR} first; nothing was installed\")
    endif()
  endforeach()")

# Two export sets: the shared library's needs nothing of a host, the static
# one's needs the dependencies' development files, and tessarineConfig.cmake
# loads it only when they are there.
install(TARGETS tessarine EXPORT tessarineTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tessarine_static EXPORT tessarineStaticTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS tessarine_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TESSARINE_MSVC_IMPORT)
  install(FILES ${TESSARINE_MSVC_IMPORT} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TESSARINE_MANPAGE)
  install(FILES ${TESSARINE_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES include/tessarine/tessarine.h include/tessarine/tessarine.hpp include/tessarine/PSDFile.h
              include/tessarine/win32.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessarine)
install(EXPORT tessarineTargets NAMESPACE tessarine:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tessarine)
install(EXPORT tessarineStaticTargets NAMESPACE tessarine:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tessarine)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tessarineConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tessarineConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tessarine)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tessarineConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tessarineConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/tessarineConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tessarine)

# Paths relative to where the files land, so that a prefix can move. The
# public headers include none of the dependencies' headers, so a host needs
# their development files only to link libtessarine.a: they go to
# Libs.private as plain -l flags (libpng's own static needs, -lz -lm, among
# them) rather than Requires.private, which pkg-config resolves for
# --cflags too.
file(RELATIVE_PATH TESSARINE_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
set(TESSARINE_PC_PRIVATE "-lpng16 -lz")
if(TESSARINE_HAVE_LIBDEFLATE)
  string(APPEND TESSARINE_PC_PRIVATE " -ldeflate")
endif()
set(TESSARINE_PC_ISAL_NOTE "")
if(TESSARINE_HAVE_ISAL)
  string(APPEND TESSARINE_PC_PRIVATE " -lisal")
  if(NOT TESSARINE_ISAL_STATIC)
    set(TESSARINE_PC_ISAL_NOTE "# ISA-L was found as a shared library only (no libisal.a, as on Debian): a\n# fully static host (-static with --static --libs) fails on -lisal. Link\n# libtessarine.a with the system's libraries shared (static_libs below), or\n# build tessarine with -DTESSARINE_ISAL=OFF for a fully static host.\n")
  endif()
endif()
if(TESSARINE_HAVE_LCMS)
  string(APPEND TESSARINE_PC_PRIVATE " -llcms2")
endif()
string(APPEND TESSARINE_PC_PRIVATE " -lstdc++ -lm")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tessarine.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tessarine.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tessarine.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Python package goes where the prefix's Python looks for packages,
# decided at install time since `cmake --install --prefix` may change the
# prefix: the prefix's own python3 when it has one (a venv, /usr), else the
# system's, asked through sysconfig (cmake/python_dir.py; on Debian the
# dist-packages layout). It learns where the shared library lies from a
# file written beside it.
find_program(TESSARINE_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TESSARINE_PYTHON NAMES python3)
if(WIN32)
  # The DLL lives with the programs.
  set(TESSARINE_PY_LIBDIR ${CMAKE_INSTALL_BINDIR})
  set(TESSARINE_LIBRARY_FILE "$<TARGET_FILE_NAME:tessarine>")
else()
  set(TESSARINE_PY_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(TESSARINE_LIBRARY_FILE "$<TARGET_SONAME_FILE_NAME:tessarine>")
endif()
install(CODE "
  set(python \"${TESSARINE_PYTHON}\")
  if(EXISTS \"\${CMAKE_INSTALL_PREFIX}/bin/python3\")
    set(python \"\${CMAKE_INSTALL_PREFIX}/bin/python3\")
  endif()
  set(pydir lib/python3/dist-packages)
  if(python)
    execute_process(COMMAND \"\${python}\" \"${CMAKE_CURRENT_SOURCE_DIR}/cmake/python_dir.py\" \"\${CMAKE_INSTALL_PREFIX}\"
                    OUTPUT_VARIABLE asked OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(NOT failed AND asked)
      set(pydir \"\${asked}\")
    endif()
  endif()
  if(NOT IS_ABSOLUTE \"\${pydir}\")
    set(pydir \"\${CMAKE_INSTALL_PREFIX}/\${pydir}\")
  endif()
  file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/python/tessarine\" DESTINATION \"\${pydir}\"
       PATTERN __pycache__ EXCLUDE PATTERN \"*.so*\" EXCLUDE PATTERN \"_installed.py\" EXCLUDE)
  set(libdir \"${TESSARINE_PY_LIBDIR}\")
  if(NOT IS_ABSOLUTE \"\${libdir}\")
    set(libdir \"\${CMAKE_INSTALL_PREFIX}/\${libdir}\")
  endif()
  file(RELATIVE_PATH tolib \"\${pydir}/tessarine\" \"\${libdir}\")
  string(REGEX REPLACE \"/$\" \"\" tolib \"\${tolib}\")
  file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/python/_installed.py\"
       \"# Written by cmake --install: the shared library, relative to this package.\\nLIBRARY = \\\"\${tolib}/${TESSARINE_LIBRARY_FILE}\\\"\\n\")
  file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/python/_installed.py\" DESTINATION \"\${pydir}/tessarine\")
  message(STATUS \"Python package: \${pydir}/tessarine\")")
