# Embeds files into a static library as the BinaryData namespace, in JUCE's usual shape (data pointers,
# sizes, getNamedResource, namedResourceList, originalFilenames, getNamedResourceOriginalFilename).
# Our own generator, so that a null name given to getNamedResourceOriginalFilename answers null.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(zunora_add_binary_data target)
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(inputs "")
    foreach(file IN LISTS ARGN)
        list(APPEND inputs "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endforeach()
    set(generator "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/generate_binary_data.py")

    add_custom_command(
        OUTPUT "${out_dir}/BinaryData.h" "${out_dir}/BinaryData.cpp"
        COMMAND Python3::Interpreter "${generator}" "${out_dir}" ${inputs}
        DEPENDS "${generator}" ${inputs}
        COMMENT "Embedding ${ARGN}"
        VERBATIM)

    add_library(${target} STATIC "${out_dir}/BinaryData.cpp")
    target_include_directories(${target} INTERFACE "${out_dir}")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
