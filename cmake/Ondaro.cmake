# Warnings as errors on our own code only; generated and third-party code is not ours to fix.
function(ondaro_strict target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # GCC 12's optimiser reports these from code it inlined out of the standard library and Qt
    # (std::string's operator+, std::optional<QVariant>, istreambuf_iterator): false positives that
    # GCC 13 no longer gives. Off there, so an optimised build is clean; -Wdangling-pointer stays.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                                 -Wno-stringop-overread -Wno-restrict
                                                 -Wno-maybe-uninitialized)
    endif()
endfunction()

# A test binary run as one ctest entry. Extra arguments are the libraries it links.
function(ondaro_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    ondaro_strict(${name})
    if(ONDARO_SANITIZE)
        # The tests' own files only: instrumenting their long gtest bodies for the vptr and
        # use-after-scope checks took about a third of their compile, and they are half of CI's.
        # The programs', the engine's and the fakes' source files keep every check.
        target_compile_options(${name} PRIVATE -fno-sanitize=vptr -fno-sanitize-address-use-after-scope)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# Windows-only files are checked with the mingw-w64 compiler: syntax only, nothing is linked.
# One ctest entry per file keeps a failure readable.
find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
function(ondaro_mingw_check prefix)
    cmake_parse_arguments(M "" "" "FILES;INCLUDES;DEFINES" ${ARGN})
    if(NOT MINGW_CXX)
        message(WARNING "mingw-w64 not found: ${prefix} files are not checked")
        return()
    endif()
    set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Werror)
    foreach(i ${M_INCLUDES})
        list(APPEND flags -I${i})
    endforeach()
    foreach(d ${M_DEFINES})
        list(APPEND flags -D${d})
    endforeach()
    foreach(f ${M_FILES})
        get_filename_component(base ${f} NAME)
        get_filename_component(ext ${f} EXT)
        set(lang)
        if(ext STREQUAL ".h")
            set(lang -x c++ -include)
        endif()
        if(lang)
            add_test(NAME mingw_${prefix}_${base} COMMAND ${MINGW_CXX} ${flags} ${lang} ${f} /dev/null)
        else()
            add_test(NAME mingw_${prefix}_${base} COMMAND ${MINGW_CXX} ${flags} ${f})
        endif()
    endforeach()
endfunction()
