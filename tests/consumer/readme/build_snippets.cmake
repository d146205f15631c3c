# cmake -P build_snippets.cmake: builds the project of the README's C++
# blocks (written by scripts/readme-snippets into SOURCE) in a fresh
# BINARY_DIR against the package installed under PREFIX, with the given
# compiler, keeping on past failures so that every broken block is
# reported. Each one is then named by its README line.
file(REMOVE_RECURSE ${BINARY_DIR})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY_DIR} -G Ninja -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DCMAKE_PREFIX_PATH=${PREFIX}
    RESULT_VARIABLE configured)
if(configured)
    message(FATAL_ERROR "The project of the README's C++ blocks does not configure")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} -j ${JOBS} -- -k 0
                RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(built)
    # A block that does not compile fails as its LLINE.cpp.o; a program that
    # does not link, as readme-LLINE; a fragment or declarations that do not
    # link show in the linker's messages as ReadmeFragmentLLINE or readme_lLINE.
    string(REGEX MATCHALL "FAILED: [^\n]*L[0-9]+\\.cpp\\.o|FAILED: readme-L[0-9]+|ReadmeFragmentL[0-9]+::|readme_l[0-9]+::"
           names "${output}")
    set(lines "")
    foreach(name IN LISTS names)
        string(REGEX MATCH "L[0-9]+\\.cpp\\.o|[Ll][0-9]+(::)?$" name "${name}")
        string(REGEX MATCH "[0-9]+" line "${name}")
        list(APPEND lines ${line})
    endforeach()
    list(REMOVE_DUPLICATES lines)
    list(SORT lines COMPARE NATURAL)
    set(report "")
    foreach(line IN LISTS lines)
        string(APPEND report "README.md:${line}: this code block does not build (see above)\n")
    endforeach()
    message(FATAL_ERROR "${report}The README's C++ blocks do not all build")
endif()
