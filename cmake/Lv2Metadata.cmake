# JUCE's LV2 helper writes the plug-in's maker as
#     foaf:homepage <COMPANY_WEBSITE> ;
#     foaf:mbox <COMPANY_EMAIL> ;
# and with neither given both become <>, which a host resolves to the Turtle file itself (lv2info shows
# the maker's e-mail as file:///.../dsp.ttl). Having no website or address to give, we leave such links
# out: after JUCE's helper has written the bundle's .ttl files, every "predicate <> ;" line goes.
#
# Included from CMakeLists.txt it adds that step to the LV2 target; run with cmake -P it is the step.

if(CMAKE_SCRIPT_MODE_FILE)
    # cmake -DBUNDLE=<bundle folder> -P Lv2Metadata.cmake
    file(GLOB ttl_files "${BUNDLE}/*.ttl")

    if(NOT ttl_files)
        message(FATAL_ERROR "no .ttl files in ${BUNDLE}")
    endif()

    foreach(ttl IN LISTS ttl_files)
        file(READ "${ttl}" text)
        string(REGEX REPLACE "\n[ \t]*[A-Za-z][A-Za-z0-9_-]*:[A-Za-z][A-Za-z0-9_-]*[ \t]+<>[ \t]*;" "" cleaned "${text}")

        if(NOT cleaned STREQUAL text)
            file(WRITE "${ttl}" "${cleaned}")
        endif()
    endforeach()

    return()
endif()

# POST_BUILD commands run in the order they were added, and JUCE adds the helper's in juce_add_plugin, so
# this one runs after it on every build that relinks the plug-in, incremental builds included.
function(zunora_drop_empty_lv2_links target)
    if(TARGET ${target})
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=$<TARGET_FILE_DIR:${target}>" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
            VERBATIM)
    endif()
endfunction()
