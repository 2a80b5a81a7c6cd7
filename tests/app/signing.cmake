# Signing the shipped programs, which are the release link's bytes, with a
# throwaway certificate and its own CA (made in the build folder). The checks
# on the host need no Wine and run on every host, in both build folders, so
# every program the release ships is signed here.
add_test(NAME app_release_signing
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/signing_test.sh ${CMAKE_BINARY_DIR} ${SCX_TOOLS_DIR}
            host ${SCX_SHIPPED_GUI} ${SCX_SHIPPED_CLI})
set_tests_properties(app_release_signing PROPERTIES TIMEOUT 300 LABELS nowine)
# The signed console program then starts and scans under Wine. The 64-bit
# suite does the same for the signed 32-bit one in its 32-bit set (i386.cmake).
add_test(NAME app_release_signing_runs
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/signing_test.sh ${CMAKE_BINARY_DIR} ${SCX_TOOLS_DIR}
            run ${SCX_SHIPPED_CLI})
set_tests_properties(app_release_signing_runs PROPERTIES
    FIXTURES_REQUIRED wine TIMEOUT 300 SKIP_RETURN_CODE 77)
