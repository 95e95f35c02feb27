# Cross-built with MinGW-w64 (scripts/check-windows.sh): there is no
# windeployqt; scripts/windows/package.sh gathers the program folder and makes
# the zip and the NSIS installer (make package-windows, docs/windows.md).
if(CMAKE_CROSSCOMPILING)
  return()
endif()

# Windows: bin\quenlit.exe with the DLLs it loads beside it, and an installer.
# Qt's deploy script runs windeployqt, which copies the Qt libraries, the
# platform and style plugins and the compiler runtime; the other libraries
# (FFTW, PortAudio, QCustomPlot) are copied from where CMake resolves them.
set(dll_dirs "")
if(VCPKG_INSTALLED_DIR AND VCPKG_TARGET_TRIPLET)
  list(APPEND dll_dirs ${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin)
endif()
install(TARGETS quenlit
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  RUNTIME_DEPENDENCIES
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-" "^[Qq]t6"
    POST_EXCLUDE_REGEXES "[/\\\\][Ss]ystem32[/\\\\]"
    DIRECTORIES ${dll_dirs})
qt_generate_deploy_app_script(
  TARGET quenlit
  OUTPUT_SCRIPT quenlit_deploy
  NO_TRANSLATIONS)
install(SCRIPT ${quenlit_deploy})

configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt COPYONLY)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
        DESTINATION doc)
install(FILES ${PROJECT_SOURCE_DIR}/docs/manual.md ${PROJECT_SOURCE_DIR}/docs/accuracy.md
        DESTINATION doc/docs)

# cpack -G NSIS (NSIS 3 on PATH) or cpack -G WIX (WiX Toolset 3): an
# installer that puts Quenlit under Program Files with a Start menu entry.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON CACHE BOOL "Install targets do not build everything first")
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Quenlit)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${QUENLIT_AUTHOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live audio spectrum with sub-bin peak frequency measurement")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quenlit)
set(CPACK_PACKAGE_EXECUTABLES quenlit Quenlit)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)
set(CPACK_NSIS_DISPLAY_NAME Quenlit)
set(CPACK_NSIS_PACKAGE_NAME Quenlit)
set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\\\quenlit.exe)
set(CPACK_NSIS_URL_INFO_ABOUT "${QUENLIT_WEBSITE}")
set(CPACK_NSIS_CONTACT "${QUENLIT_CONTACT}")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# WiX: one fixed upgrade code, so that a newer installer replaces an older one.
set(CPACK_WIX_UPGRADE_GUID "6B0F2C3E-9A57-4B8E-A3D1-52C7E0F4A9B6")
set(CPACK_WIX_PROGRAM_MENU_FOLDER Quenlit)
include(CPack)
