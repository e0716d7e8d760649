# SPDX-License-Identifier: MIT
# Runs lupdate on a copy of each .ts file beside its original, so relative
# file names come out the same, and fails when the copy differs.
foreach(ts ${TS_FILES})
    get_filename_component(folder ${ts} DIRECTORY)
    get_filename_component(name ${ts} NAME)
    set(copy ${folder}/.current-${name})
    configure_file(${ts} ${copy} COPYONLY)
    execute_process(COMMAND ${LUPDATE} ${OPTIONS} -ts ${copy}
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors TIMEOUT 120)
    file(READ ${ts} expected)
    file(READ ${copy} actual)
    file(REMOVE ${copy})
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "lupdate failed on ${name}: ${errors}")
    endif()
    if(NOT expected STREQUAL actual)
        message(FATAL_ERROR "${name} is not current: run cmake --build <build> --target lupdate")
    endif()
endforeach()
