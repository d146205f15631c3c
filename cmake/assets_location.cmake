# vostrel_write_assets_location(ASSETS_DIR HEADER_DIR) writes
# HEADER_DIR/vostrel_assets_location.hpp, which gives package_assets_dir()
# the absolute directory ASSETS_DIR. The configure step writes it for this
# tree's assets; the install writes it again, with the prefix given to
# that install (--prefix, never the DESTDIR it is staged under), through
# install_assets_location.cmake. A tree moved after its install keeps the
# path it was installed at.
set(VOSTREL_ASSETS_LOCATION_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/vostrel_assets_location.hpp.in)

function(vostrel_write_assets_location assets_dir header_dir)
    # A C string literal: backslashes and quotes of the path escaped.
    string(REPLACE "\\" "\\\\" VOSTREL_PACKAGE_ASSETS_DIR_C "${assets_dir}")
    string(REPLACE "\"" "\\\"" VOSTREL_PACKAGE_ASSETS_DIR_C "${VOSTREL_PACKAGE_ASSETS_DIR_C}")
    configure_file(${VOSTREL_ASSETS_LOCATION_TEMPLATE} ${header_dir}/vostrel_assets_location.hpp @ONLY)
endfunction()
