# The Windows build's folder layout, install rules and packages (included by
# packaging/CMakeLists.txt when building for Windows).
#
# Everything sits in one folder: the programs, the resource and language
# files, the Qt and MinGW libraries, Qt's plugins in platforms\ and styles\,
# and Qt's own German texts in translations\. The build folder gets the same
# layout, so the programs and the tests run from it under Wine as they are.

set(ZK40_WIN_PROGRAMS zk40-service zk40-ctl)

# Qt's libraries and plugins: the files of the imported targets.
set(ZK40_QT_LIBS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
set(ZK40_QT_PLUGINS platforms Qt6::QWindowsIntegrationPlugin)
if(TARGET Qt6::QWindowsVistaStylePlugin)
  list(APPEND ZK40_QT_PLUGINS styles Qt6::QWindowsVistaStylePlugin)
endif()

# The compiler's run-time libraries that the programs and Qt load.
set(ZK40_MINGW_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    # libwinpthread lives with the MinGW-w64 runtime, not with GCC.
    find_file(found_${dll} ${dll} PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(found ${found_${dll}})
  endif()
  if(NOT EXISTS "${found}")
    message(FATAL_ERROR "MinGW run-time library ${dll} not found")
  endif()
  list(APPEND ZK40_MINGW_DLLS ${found})
endforeach()

# Qt's German texts (dialog buttons and the like), from Debian's
# qt6-translations-l10n, which scripts/setup-windows.sh installs.
set(ZK40_QT_TRANSLATIONS_DIR /usr/share/qt6/translations CACHE PATH "Folder of qtbase_<lang>.qm")
set(ZK40_QT_QM ${ZK40_QT_TRANSLATIONS_DIR}/qtbase_de.qm)
if(NOT EXISTS ${ZK40_QT_QM})
  message(FATAL_ERROR "${ZK40_QT_QM} not found (package qt6-translations-l10n)")
endif()

# ---- the build folder ----------------------------------------------------------
set(copy_commands "")
foreach(lib ${ZK40_QT_LIBS})
  list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${lib}> ${CMAKE_BINARY_DIR})
endforeach()
# The compiler's libraries come with their debugging symbols (libstdc++ alone
# is 24 MB of them): the build folder gets stripped copies, which the
# programs load there and the install rules below take.
set(ZK40_MINGW_STRIPPED "")
foreach(dll ${ZK40_MINGW_DLLS})
  get_filename_component(name ${dll} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}
    COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${CMAKE_BINARY_DIR}/${name} ${dll}
    DEPENDS ${dll} COMMENT "Stripping ${name}" VERBATIM)
  list(APPEND ZK40_MINGW_STRIPPED ${CMAKE_BINARY_DIR}/${name})
endforeach()
set(folder "")
foreach(item ${ZK40_QT_PLUGINS})
  if(TARGET ${item})
    list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${item}> ${CMAKE_BINARY_DIR}/${folder})
  else()
    set(folder ${item})
    list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/${folder})
  endif()
endforeach()
list(APPEND copy_commands
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/translations
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZK40_QT_QM} ${CMAKE_BINARY_DIR}/translations)
add_custom_target(zk40_win_runtime ALL ${copy_commands} DEPENDS ${ZK40_MINGW_STRIPPED}
  COMMENT "Copying the Qt and MinGW libraries beside the programs")
foreach(program ${ZK40_WIN_PROGRAMS})
  add_dependencies(${program} zk40_win_runtime)
endforeach()

# ---- install rules ---------------------------------------------------------------
install(TARGETS ${ZK40_WIN_PROGRAMS} RUNTIME DESTINATION .)
file(GLOB ZK40_INSTALLED_RESOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
install(FILES ${ZK40_INSTALLED_RESOURCES} DESTINATION .)
# The Python client of zk40-ctl session, beside zk40-ctl.exe, where it looks first.
install(FILES ${CMAKE_SOURCE_DIR}/python/zk40.py DESTINATION .)
foreach(lib ${ZK40_QT_LIBS})
  install(FILES $<TARGET_FILE:${lib}> DESTINATION .)
endforeach()
install(FILES ${ZK40_MINGW_STRIPPED} DESTINATION .)
set(folder "")
foreach(item ${ZK40_QT_PLUGINS})
  if(TARGET ${item})
    install(FILES $<TARGET_FILE:${item}> DESTINATION ${folder})
  else()
    set(folder ${item})
  endif()
endforeach()
install(FILES ${ZK40_QT_QM} DESTINATION translations)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME copyright.txt)

# ---- packages: cpack -G NSIS (installer) and -G ZIP (portable) ------------------
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME "ZK40 Service")
set(CPACK_PACKAGE_VENDOR "ZK40 Service developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service and commissioning tool for the ZK40 laser-diode driver")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "ZK40 Service")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "ZK40 Service")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/packaging/copyright)
set(CPACK_STRIP_FILES ON)
# The start-menu entry runs the window's program and shows its icon.
set(CPACK_PACKAGE_EXECUTABLES "zk40-service" "ZK40 Service")
set(CPACK_NSIS_INSTALLED_ICON_NAME "zk40-service.exe")
set(CPACK_NSIS_DISPLAY_NAME "ZK40 Service ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "ZK40 Service ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# A 64-bit installer: it writes the 64-bit registry view and runs where only
# 64-bit programs run (Debian's Wine without its 32-bit part).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/packaging/windows/zk40-service.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/packaging/windows/zk40-service.ico)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN zk40-service.exe)
# ZK40-Service-<version>-setup.exe and ZK40-Service-<version>-win64.zip: the
# name is set per generator (packaging/windows/cpack-options.cmake).
set(CPACK_PACKAGE_FILE_NAME "ZK40-Service-${PROJECT_VERSION}-win64")
set(ZK40_SETUP_FILE_NAME "ZK40-Service-${PROJECT_VERSION}-setup")
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/cpack-options.cmake.in
  ${CMAKE_BINARY_DIR}/cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-options.cmake)
include(CPack)
