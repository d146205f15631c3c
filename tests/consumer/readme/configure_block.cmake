# cmake -P configure_block.cmake: configures one of the README's CMake
# blocks, written by scripts/readme-snippets into SOURCE as a scratch
# project, in a fresh BINARY_DIR, with the package installed under PREFIX
# on CMake's search path. A variable the block reads before anything sets
# it is an error too.
file(REMOVE_RECURSE ${BINARY_DIR})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY_DIR} -G Ninja -DCMAKE_C_COMPILER=${C_COMPILER}
            -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${PREFIX} --warn-uninitialized -Werror=dev
    RESULT_VARIABLE configured)
file(REMOVE_RECURSE ${BINARY_DIR})
if(configured)
    message(FATAL_ERROR "README.md:${LINE}: this CMake block does not configure (see above)")
endif()
