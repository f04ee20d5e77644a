# Installs the two libraries, their headers and the CMake package files, so an
# installed Tessik is found with find_package(Tessik) and linked as Tessik::tessik.
include(CMakePackageConfigHelpers)

install(TARGETS tessik tessik_platform EXPORT TessikTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(folder tessik platform)
    install(DIRECTORY ${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder}
        FILES_MATCHING PATTERN "*.h")
endforeach()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tessik)
install(EXPORT TessikTargets NAMESPACE Tessik:: DESTINATION ${config_dir})
configure_package_config_file(cmake/TessikConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TessikConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TessikConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TessikConfig.cmake ${PROJECT_BINARY_DIR}/TessikConfigVersion.cmake
    DESTINATION ${config_dir})
