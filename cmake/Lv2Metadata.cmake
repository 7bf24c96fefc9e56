# JUCE's LV2 helper writes the bundle's .ttl files on every relink; this step then corrects three things
# in what it wrote.
#
# - The maker is written as
#       foaf:homepage <COMPANY_WEBSITE> ;
#       foaf:mbox <COMPANY_EMAIL> ;
#   and with neither given both become <>, which a host resolves to the Turtle file itself (lv2info shows
#   the maker's e-mail as file:///.../dsp.ttl). Having no website or address to give, we leave such links
#   out: every "predicate <> ;" line goes, in every .ttl file.
# - Every parameter is declared with rdfs:range atom:Float, but its lv2:default, lv2:minimum and
#   lv2:maximum are written as plain whole numbers (0, 100, 1), which Turtle reads as xsd:integer, and
#   plug-in checkers reject a float parameter with integer bounds. In dsp.ttl they become decimals
#   (0.0, 100.0, 1.0): the same numbers, now of a float type.
# - The plug-in is typed only lv2:Plugin. In dsp.ttl it also gets the class given to the step (for
#   example lv2:SpatialPlugin), so that hosts file it with the plug-ins of its kind.
#
# Each edit leaves text it has already edited alone, so running the step twice changes nothing.
# Included from CMakeLists.txt it adds the step to the LV2 target; run with cmake -P it is the step.

if(CMAKE_SCRIPT_MODE_FILE)
    # cmake -DBUNDLE=<bundle folder> [-DPLUGIN_CLASS=lv2:SpatialPlugin] -P Lv2Metadata.cmake
    file(GLOB ttl_files "${BUNDLE}/*.ttl")

    if(NOT ttl_files)
        message(FATAL_ERROR "no .ttl files in ${BUNDLE}")
    endif()

    if(NOT EXISTS "${BUNDLE}/dsp.ttl")
        message(FATAL_ERROR "no dsp.ttl in ${BUNDLE}")
    endif()

    foreach(ttl IN LISTS ttl_files)
        file(READ "${ttl}" text)
        string(REGEX REPLACE "\n[ \t]*[A-Za-z][A-Za-z0-9_-]*:[A-Za-z][A-Za-z0-9_-]*[ \t]+<>[ \t]*;" "" edited "${text}")

        get_filename_component(name "${ttl}" NAME)

        if(name STREQUAL "dsp.ttl")
            # A whole number followed by the end of its statement (";", " ." or the line's end) gets ".0";
            # a number that already has a point or an exponent is not followed by one of those.
            string(REGEX REPLACE "(lv2:(default|minimum|maximum)[ \t]+[+-]?[0-9]+)([ \t]*;|[ \t]+\\.|[ \t]*\n)"
                   "\\1.0\\3" edited "${edited}")

            if(PLUGIN_CLASS)
                string(REPLACE "\n\ta lv2:Plugin ;" "\n\ta lv2:Plugin , ${PLUGIN_CLASS} ;" edited "${edited}")
            endif()
        endif()

        if(NOT edited STREQUAL text)
            file(WRITE "${ttl}" "${edited}")
        endif()
    endforeach()

    return()
endif()

# POST_BUILD commands run in the order they were added, and JUCE adds the helper's in juce_add_plugin, so
# this one runs after it on every build that relinks the plug-in, incremental builds included.
#
# zunora_finish_lv2_ttl(<LV2 target> [CLASS <lv2 class, e.g. lv2:SpatialPlugin>])
function(zunora_finish_lv2_ttl target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "CLASS" "")

    if(TARGET ${target})
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=$<TARGET_FILE_DIR:${target}>" "-DPLUGIN_CLASS=${arg_CLASS}"
                    -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
            VERBATIM)
    endif()
endfunction()
