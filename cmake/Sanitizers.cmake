# One cache variable turns every target into a sanitizer build.
if(ZUNORA_SANITIZERS)
    message(STATUS "Sanitizers: ${ZUNORA_SANITIZERS}")
    # The standard library's own checks (an empty vector popped, an index out of range) come along.
    add_compile_options(-fsanitize=${ZUNORA_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
    add_link_options(-fsanitize=${ZUNORA_SANITIZERS})
endif()

# A sanitized plug-in binary takes the sanitizer runtime from the host executable that loads it, which
# carries the runtime; JUCE links plug-ins with --no-undefined, which refuses those symbols (GNU ld then
# spends many minutes listing them). Only sanitizer builds let the plug-ins link so.
function(zunora_plugin_takes_sanitizer_runtime_from_host target)
    if(ZUNORA_SANITIZERS AND TARGET ${target} AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_options(${target} PRIVATE "LINKER:-z,undefs")
    endif()
endfunction()

# libFuzzer targets need clang; every target is then instrumented for coverage, and only the fuzz
# executables link libFuzzer's own main.
option(ZUNORA_BUILD_FUZZERS "Build the libFuzzer targets (needs clang)" OFF)
if(ZUNORA_BUILD_FUZZERS)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
