# Nothing outside the build folder is writable inside tools/contain.sh, not
# even a file system mounted apart from the root. Needs no Wine.
add_test(NAME foundation_contain_every_mount
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/contain_test.sh ${CMAKE_BINARY_DIR} ${SCX_TOOLS_DIR})
set_tests_properties(foundation_contain_every_mount PROPERTIES TIMEOUT 120 LABELS nowine SKIP_RETURN_CODE 77)
