# A folder swapped between the match and the removal, as the NT family and
# again as Windows 98 (which removes by the name).
set(swap_sources ${CMAKE_CURRENT_LIST_DIR}/removal_swap_test.cpp)
scx_add_wine_test(scan_removal_swap_tests SOURCES ${swap_sources})
scx_register_wine_tests(scan_removal_swap_tests scan_removal_swap_tests.win98 WINVER win98 SOURCES ${swap_sources})
