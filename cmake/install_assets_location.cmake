# Run by `cmake --install`, after VOSTREL_ASSETS_LOCATION_DIR (where the
# header is written first), VOSTREL_INSTALL_ASSETSDIR and
# VOSTREL_INSTALL_INCLUDEDIR are set: installs the header that gives
# package_assets_dir() the shaders under the prefix of this install, which
# is only known now.
include(${CMAKE_CURRENT_LIST_DIR}/assets_location.cmake)

function(vostrel_under_prefix dir out)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

vostrel_under_prefix("${VOSTREL_INSTALL_ASSETSDIR}" _vostrel_assets_dir)
vostrel_under_prefix("${VOSTREL_INSTALL_INCLUDEDIR}" _vostrel_include_dir)
# Written apart for each destination, so that installs of one build to
# two places at once do not share the file.
string(MD5 _vostrel_destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_vostrel_header_dir "${VOSTREL_ASSETS_LOCATION_DIR}/${_vostrel_destination}")
vostrel_write_assets_location("${_vostrel_assets_dir}" "${_vostrel_header_dir}")
# file(INSTALL) puts DESTDIR in front of the destination, not of the path
# the header names: a staged install names where the files will be.
file(INSTALL DESTINATION "${_vostrel_include_dir}" TYPE FILE
     FILES "${_vostrel_header_dir}/vostrel_assets_location.hpp")
