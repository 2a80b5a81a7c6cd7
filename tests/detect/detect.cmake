# The file-format code, each part on its own data: no file system, process or
# registry state of the machine is read.
set(dir ${CMAKE_CURRENT_LIST_DIR})
scx_add_wine_test(detect_table_tests SOURCES ${dir}/detection_table_test.cpp)
scx_add_wine_test(detect_mail_match_tests SOURCES ${dir}/mail_match_test.cpp)
# Performance-data and counter-title parsing, name rules: no process touched.
scx_add_wine_test(detect_perf_data_tests SOURCES ${dir}/perf_data_test.cpp)
scx_add_wine_test(detect_wininit_edit_tests SOURCES ${dir}/wininit_edit_test.cpp)
scx_add_wine_test(detect_rename_rule_tests SOURCES ${dir}/rename_rule_test.cpp)
scx_add_wine_test(detect_utf8_tests SOURCES ${dir}/utf8_test.cpp)
# Which folders may hold, or lie above, a file removed at the next start.
scx_add_wine_test(detect_folder_trust_tests SOURCES ${dir}/folder_trust_test.cpp)
# The wording of the result lines and the report's closing lines.
scx_add_wine_test(detect_result_lines_tests SOURCES ${dir}/result_lines_test.cpp)
# The quarantine's bytes; the rescue build runs the same cases natively.
scx_add_wine_test(detect_quarantine_format_tests SOURCES ${dir}/quarantine_format_test.cpp)
# The quarantine's keep and restore steps against a folder kept in memory.
scx_add_wine_test(detect_quarantine_tests SOURCES ${dir}/quarantine_test.cpp)
