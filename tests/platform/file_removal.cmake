# Removal through a handle, by kernel32's call and by ntdll's, as Windows 7
# and as XP.
set(dir ${CMAKE_CURRENT_LIST_DIR})
scx_add_wine_test(platform_file_removal_tests SOURCES ${dir}/file_removal_test.cpp)
scx_register_wine_tests(platform_file_removal_tests platform_file_removal_tests.winxp WINVER winxp
    SOURCES ${dir}/file_removal_test.cpp)
