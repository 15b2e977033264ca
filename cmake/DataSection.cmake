# Update.exe's small writable sections, merged into .data by data-section.ld.
#
# Included by the build, it checks once that ld's default script places the
# pieces as data-section.ld repeats them, and gives tolvane_merge_data_section
# (target), which links the target with that script and, after each link,
# checks that the program has no .CRT or .tls section left. Run as a script
# (cmake -DOBJDUMP=... -DPROGRAM=... -P DataSection.cmake) it is that check.

if(CMAKE_SCRIPT_MODE_FILE)
    execute_process(COMMAND ${OBJDUMP} -h ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} cannot read ${PROGRAM}")
    endif()
    if(headers MATCHES "\n +[0-9]+ +\\.(CRT|tls) ")
        message(FATAL_ERROR "${PROGRAM} still has a section .${CMAKE_MATCH_1}: "
                            "the linker did not merge it into .data as cmake/data-section.ld asks")
    endif()
    return()
endif()

# The default script's lines that place data, the C runtime's tables and the
# thread-local template (binutils 2.40). Another linker that places them
# otherwise must be looked at before data-section.ld is used with it.
set(tolvane_expected_data_lines
    "*(.data)" "*(.data2)" "*(SORT(.data$*))" "KEEP(*(.jcr))" "*(.data_cygwin_nocopy)"
    "KEEP(*(SORT(.CRT$XC*)))" "KEEP(*(SORT(.CRT$XI*)))" "KEEP(*(SORT(.CRT$XL*)))"
    "KEEP(*(SORT(.CRT$XP*)))" "KEEP(*(SORT(.CRT$XT*)))"
    "KEEP(*(.tls$AAA))" "KEEP(*(.tls))" "KEEP(*(.tls$))" "KEEP(*(SORT(.tls$*)))" "KEEP(*(.tls$ZZZ))")
execute_process(COMMAND ${CMAKE_LINKER} --verbose OUTPUT_VARIABLE default_script RESULT_VARIABLE ld_result)
string(REGEX MATCHALL "[^\n]*\\(\\.(data|jcr|CRT|tls)[^\n]*" data_lines "${default_script}")
set(found_data_lines "")
foreach(line IN LISTS data_lines)
    string(REGEX REPLACE "/\\*.*\\*/" "" line "${line}")
    string(REGEX REPLACE "[ \t]" "" line "${line}")
    list(APPEND found_data_lines "${line}")
endforeach()
if(NOT ld_result EQUAL 0 OR NOT found_data_lines STREQUAL tolvane_expected_data_lines)
    message(FATAL_ERROR "The default linker script of ${CMAKE_LINKER} places .data, .CRT or .tls otherwise "
                        "than cmake/data-section.ld repeats (found: ${found_data_lines}); "
                        "compare the two and bring data-section.ld and this check up to date")
endif()

function(tolvane_merge_data_section target)
    target_link_options(${target} PRIVATE -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/data-section.ld)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/data-section.ld)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DPROGRAM=$<TARGET_FILE:${target}>
                -P ${CMAKE_SOURCE_DIR}/cmake/DataSection.cmake
        VERBATIM)
endfunction()
