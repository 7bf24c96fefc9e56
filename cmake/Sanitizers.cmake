# One cache variable turns every target into a sanitizer build.
if(ZUNORA_SANITIZERS)
    message(STATUS "Sanitizers: ${ZUNORA_SANITIZERS}")
    add_compile_options(-fsanitize=${ZUNORA_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${ZUNORA_SANITIZERS})
endif()
