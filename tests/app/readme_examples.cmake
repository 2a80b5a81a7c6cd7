# The README's examples, run from its own text (tools/readme-examples.py).
# The markers, and the 32-bit set as tests/app/i386.cmake defines it: no program.
add_test(NAME app_readme_text
    COMMAND python3 ${SCX_TOOLS_DIR}/readme-examples.py check ${CMAKE_SOURCE_DIR}/README.md)
set_tests_properties(app_readme_text PROPERTIES TIMEOUT 60 LABELS nowine)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    # The console program's examples, in a throwaway copy of the prefix.
    add_executable(scx_readme_helper ${CMAKE_CURRENT_LIST_DIR}/readme_helper.cpp)
    target_link_libraries(scx_readme_helper PRIVATE scx_testsupport)
    add_test(NAME app_readme_examples
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/readme_examples.sh ${CMAKE_BINARY_DIR}
                $<TARGET_FILE:scx_readme_helper>)
    set_tests_properties(app_readme_examples PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)
    add_dependencies(scx_readme_helper scx_shipped)
else()
    # The Unicode functions the import paragraph names, read from the
    # shipped 32-bit pair.
    add_test(NAME app_readme_imports
        COMMAND python3 ${SCX_TOOLS_DIR}/readme-examples.py imports ${CMAKE_SOURCE_DIR}/README.md ${SCX_OBJDUMP}
                ${SCX_SHIPPED_GUI} ${SCX_SHIPPED_CLI})
    set_tests_properties(app_readme_imports PROPERTIES TIMEOUT 60 LABELS nowine)
endif()
