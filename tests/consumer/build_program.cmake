# cmake -P build_program.cmake: configures and builds the consumer program
# in BINARY_DIR as a user's project would, with the compilers of this
# build. CONSUME and the optional PREFIX, SOURCE and SHARED become the
# project's VOSTREL_CONSUME, CMAKE_PREFIX_PATH, VOSTREL_SOURCE_DIR and
# BUILD_SHARED_LIBS; JOBS bounds the build's parallel jobs. Always from a
# fresh directory, so nothing of an earlier run (a copied shader) can stand
# in for what this one should produce.
file(REMOVE_RECURSE ${BINARY_DIR})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/program -B ${BINARY_DIR} -G Ninja
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DVOSTREL_CONSUME=${CONSUME} -DCMAKE_PREFIX_PATH=${PREFIX} -DVOSTREL_SOURCE_DIR=${SOURCE}
            -DBUILD_SHARED_LIBS=${SHARED}
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target vostrel-consumer -j ${JOBS}
                COMMAND_ERROR_IS_FATAL ANY)
