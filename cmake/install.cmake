# What `cmake --install` puts under the prefix: the library, its headers and
# the loader's headers they include (in include/vostrel, with the header
# that names the installed shaders), the shaders (in share/vostrel/assets),
# the CMake package and the pkg-config file.
include(CMakePackageConfigHelpers)

set(VOSTREL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vostrel)
set(VOSTREL_INSTALL_ASSETSDIR ${CMAKE_INSTALL_DATADIR}/vostrel/assets)
set(VOSTREL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vostrel)
get_target_property(vostrel_type vostrel TYPE)
if(vostrel_type STREQUAL "SHARED_LIBRARY")
    set(VOSTREL_SHARED TRUE)
else()
    set(VOSTREL_SHARED FALSE)
endif()

install(TARGETS vostrel EXPORT vostrelTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/ DESTINATION ${VOSTREL_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.hpp")
install(FILES ${GLAD_DIR}/include/glad/gl.h DESTINATION ${VOSTREL_INSTALL_INCLUDEDIR}/glad)
install(FILES ${GLAD_DIR}/include/KHR/khrplatform.h DESTINATION ${VOSTREL_INSTALL_INCLUDEDIR}/KHR)
install(FILES assets/quad.frag assets/quad.vert assets/texture.frag assets/texture.vert
        DESTINATION ${VOSTREL_INSTALL_ASSETSDIR})
# The header package_assets_dir() reads, naming the shaders under the prefix
# given to this install.
install(CODE "set(VOSTREL_ASSETS_LOCATION_DIR \"${CMAKE_CURRENT_BINARY_DIR}/vostrel-install-include\")
    set(VOSTREL_INSTALL_ASSETSDIR \"${VOSTREL_INSTALL_ASSETSDIR}\")
    set(VOSTREL_INSTALL_INCLUDEDIR \"${VOSTREL_INSTALL_INCLUDEDIR}\")")
install(SCRIPT cmake/install_assets_location.cmake)

install(EXPORT vostrelTargets NAMESPACE vostrel:: DESTINATION ${VOSTREL_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/vostrelConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/vostrelConfig.cmake
    INSTALL_DESTINATION ${VOSTREL_INSTALL_CMAKEDIR}
    PATH_VARS VOSTREL_INSTALL_ASSETSDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vostrelConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vostrelConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/vostrelConfigVersion.cmake
        DESTINATION ${VOSTREL_INSTALL_CMAKEDIR})

# The pkg-config file names its prefix relative to its own directory, so the
# tree works wherever it is installed (--prefix, DESTDIR) or moved.
file(RELATIVE_PATH VOSTREL_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VOSTREL_PC_PREFIX ${VOSTREL_PC_PREFIX})
list(JOIN VOSTREL_PUBLIC_MODULES " " VOSTREL_PC_REQUIRES)
if(VOSTREL_SHARED)
    set(VOSTREL_PC_REQUIRES_PRIVATE "")
else()
    list(JOIN VOSTREL_PRIVATE_MODULES " " VOSTREL_PC_REQUIRES_PRIVATE)
endif()
configure_file(cmake/vostrel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vostrel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vostrel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
