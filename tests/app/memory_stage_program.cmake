# The whole program when a running copy of the trojan survives the memory
# stage. It lists and may end processes: nothing else runs meanwhile.
scx_add_wine_test(app_memory_stage_program_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/memory_stage_program_test.cpp
    LIBS scx_appdrive
    SERIAL TIMEOUT 300)
add_dependencies(app_memory_stage_program_tests scx_shipped)
get_property(survivor_tests GLOBAL PROPERTY SCX_TESTS_OF_app_memory_stage_program_tests)
set_property(TEST ${survivor_tests} APPEND PROPERTY FIXTURES_REQUIRED scourix_exe)
