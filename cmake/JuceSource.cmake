# JUCE 8.0.6: a source tree given by the user (scripts/setup fetches Debian's into .cache), else an installed
# JUCE of that version, else the upstream repository at the same tag.
set(ZUNORA_JUCE_VERSION 8.0.6)
set(ZUNORA_JUCE_DIR "" CACHE PATH "Path to a JUCE ${ZUNORA_JUCE_VERSION} source tree")

if(NOT ZUNORA_JUCE_DIR AND EXISTS "${CMAKE_SOURCE_DIR}/.cache/juce-8.0.6+ds-2/CMakeLists.txt")
    set(ZUNORA_JUCE_DIR "${CMAKE_SOURCE_DIR}/.cache/juce-8.0.6+ds-2")
endif()

if(ZUNORA_JUCE_DIR)
    message(STATUS "JUCE from ${ZUNORA_JUCE_DIR}")
    add_subdirectory("${ZUNORA_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    find_package(JUCE ${ZUNORA_JUCE_VERSION} EXACT CONFIG QUIET)
    if(JUCE_FOUND)
        message(STATUS "JUCE ${JUCE_VERSION} found installed")
    else()
        message(STATUS "JUCE ${ZUNORA_JUCE_VERSION} from its upstream repository")
        include(FetchContent)
        FetchContent_Declare(JUCE
            GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
            GIT_TAG ${ZUNORA_JUCE_VERSION}
            GIT_SHALLOW ON)
        FetchContent_MakeAvailable(JUCE)
    endif()
endif()
