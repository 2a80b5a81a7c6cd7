# The pure layer (detect/): file formats, record matching, the quarantine's
# bytes. One list for every build that compiles it: the Windows programs,
# the Linux rescue scanner and the native fuzz build.
get_filename_component(SCX_PURE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(SCX_PURE_SOURCES
    ${SCX_PURE_ROOT}/detect/detection_table.cpp
    ${SCX_PURE_ROOT}/detect/exit_codes.cpp
    ${SCX_PURE_ROOT}/detect/folder_trust.cpp
    ${SCX_PURE_ROOT}/detect/mail_match.cpp
    ${SCX_PURE_ROOT}/detect/mail_signature.cpp
    ${SCX_PURE_ROOT}/detect/pe_match.cpp
    ${SCX_PURE_ROOT}/detect/perf_data.cpp
    ${SCX_PURE_ROOT}/detect/quarantine.cpp
    ${SCX_PURE_ROOT}/detect/quarantine_format.cpp
    ${SCX_PURE_ROOT}/detect/rename_rule.cpp
    ${SCX_PURE_ROOT}/detect/result_lines.cpp
    ${SCX_PURE_ROOT}/detect/run_value_match.cpp
    ${SCX_PURE_ROOT}/detect/statistics_block.cpp
    ${SCX_PURE_ROOT}/detect/text.cpp
    ${SCX_PURE_ROOT}/detect/utf8.cpp
    ${SCX_PURE_ROOT}/detect/wininit_edit.cpp)

# A file added to the folder but not to the list would be compiled by none of
# the builds; say so when configuring instead of at some later link.
file(GLOB scx_pure_found CONFIGURE_DEPENDS ${SCX_PURE_ROOT}/detect/*.cpp)
set(scx_pure_listed ${SCX_PURE_SOURCES})
list(SORT scx_pure_found)
list(SORT scx_pure_listed)
if(NOT scx_pure_found STREQUAL scx_pure_listed)
    message(FATAL_ERROR "cmake/PureLayer.cmake lists other files than detect/ holds:\n"
        "listed: ${scx_pure_listed}\nfound: ${scx_pure_found}")
endif()

# Refuses, when a build is configured, any source that includes a header from
# a layer above or beside its own (tools/check-layers.py).
function(scx_check_includes)
    find_program(SCX_PYTHON3 python3 REQUIRED)
    execute_process(COMMAND ${SCX_PYTHON3} ${SCX_PURE_ROOT}/tools/check-layers.py ${SCX_PURE_ROOT}
        RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "includes across the layers:\n${report}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SCX_PURE_ROOT}/tools/check-layers.py)
endfunction()
