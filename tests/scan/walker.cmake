# Escape and the window messages reach the walk through the window's pump.
scx_add_wine_test(scan_walker_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/walker_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/recording_pump.cpp LIBS scx_ui)
