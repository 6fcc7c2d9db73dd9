# Packages, made with `cpack` in a build folder (scripts/package.sh makes both):
# the Windows build gives a ZIP with varnim.exe, preset.txt, a read-me and the licence; the
# Linux build a DEB with the command line, its keyword list, help text, manual
# page, bash completion and copyright file.
set(CPACK_PACKAGE_NAME varnim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Turns C and C++ sources into color-marked HTML")
set(CPACK_PACKAGE_VENDOR "Varnim")
set(CPACK_PACKAGE_CONTACT "Varnim maintainers")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-readme.txt ${CMAKE_BINARY_DIR}/README.txt NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME varnim-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(GNUInstallDirs)
  # The help text, as the program prints it, goes into the package's docs.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/varnim-help.txt
    COMMAND varnim --help > ${CMAKE_BINARY_DIR}/varnim-help.txt
    DEPENDS varnim VERBATIM)
  add_custom_target(varnim_help ALL DEPENDS ${CMAKE_BINARY_DIR}/varnim-help.txt)
  install(FILES ${CMAKE_BINARY_DIR}/varnim-help.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Debian's machine-readable copyright file.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
varnim writes a web page for each C or C++ source: keywords blue, comments
green, string literals bold, and the lines between //{{ and //}} grey, with
the keywords read from a plain list. It writes the same bytes as the Varnim
dialog on Windows.]=])
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libxxhash0 (>= 0.8)")
endif()

include(CPack)
