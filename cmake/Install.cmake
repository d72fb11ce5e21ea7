# cmake --install: the libraries, the public headers, the tool, a CMake
# package (find_package(tessarine) -> tessarine::tessarine,
# tessarine::tessarine_static), tessarine.pc and the Python package.
include(CMakePackageConfigHelpers)

# Completely or not at all: a build folder in which something is not built
# yet stops the install before a file is copied, and says what to run.
install(CODE "
  foreach(built \"$<TARGET_FILE:tessarine>\" \"$<TARGET_FILE:tessarine_static>\" \"$<TARGET_FILE:tessarine_cli>\")
    if(NOT EXISTS \"\${built}\")
      message(FATAL_ERROR \"\${built} is not built yet: run cmake --build ${CMAKE_BINARY_DIR} first; nothing was installed\")
    endif()
  endforeach()")

install(TARGETS tessarine tessarine_static EXPORT tessarineTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tessarine_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/tessarine/tessarine.h include/tessarine/tessarine.hpp include/tessarine/PSDFile.h
              include/tessarine/win32.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessarine)
install(EXPORT tessarineTargets NAMESPACE tessarine:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tessarine)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tessarineConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tessarineConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tessarine)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tessarineConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tessarineConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/tessarineConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tessarine)

# Paths relative to where the files land, so that a prefix can move.
file(RELATIVE_PATH TESSARINE_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
set(TESSARINE_PC_LIBDEFLATE "")
if(TESSARINE_HAVE_LIBDEFLATE)
  set(TESSARINE_PC_LIBDEFLATE " libdeflate")
endif()
if(TESSARINE_HAVE_ISAL)
  string(APPEND TESSARINE_PC_LIBDEFLATE " libisal")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tessarine.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tessarine.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tessarine.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Debian's layout for Python modules of any Python 3; the package learns
# where the shared library lies from a file written here.
set(TESSARINE_PYTHON_DIR lib/python3/dist-packages)
install(DIRECTORY python/tessarine DESTINATION ${TESSARINE_PYTHON_DIR} PATTERN "__pycache__" EXCLUDE)
if(WIN32)
  # The DLL lives with the programs.
  file(RELATIVE_PATH TESSARINE_PY_TO_LIB "/p/${TESSARINE_PYTHON_DIR}/tessarine" "/p/${CMAKE_INSTALL_BINDIR}")
  set(TESSARINE_LIBRARY_FILE "$<TARGET_FILE_NAME:tessarine>")
else()
  file(RELATIVE_PATH TESSARINE_PY_TO_LIB "/p/${TESSARINE_PYTHON_DIR}/tessarine" "/p/${CMAKE_INSTALL_LIBDIR}")
  set(TESSARINE_LIBRARY_FILE "$<TARGET_SONAME_FILE_NAME:tessarine>")
endif()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/python/_installed.py
     CONTENT "# Written by cmake --install: the shared library, relative to this package.\nLIBRARY = \"${TESSARINE_PY_TO_LIB}/${TESSARINE_LIBRARY_FILE}\"\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/python/_installed.py DESTINATION ${TESSARINE_PYTHON_DIR}/tessarine)
