# A plug-in shared object exports only its format's entry points, so that plug-ins built against other
# JUCE versions can share one host process without their symbols clashing.
function(zunora_limit_exports target script)
    if(TARGET ${target} AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
    endif()
endfunction()
