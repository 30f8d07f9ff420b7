# The Windows layers as Windows programs: a second build with mingw-w64 (cmake/windows), whose
# test programs ctest runs under Wine, each in a Wine prefix of its own inside the build folder.
include(ExternalProject)

set(ondaro_windows_dir ${CMAKE_BINARY_DIR}/windows)
find_program(WINE64 NAMES wine64 PATHS /usr/lib/wine)
if(WINE64)
    get_filename_component(ondaro_wine_bin ${WINE64} DIRECTORY)
    find_program(WINESERVER NAMES wineserver HINTS ${ondaro_wine_bin} PATHS /usr/lib/wine)
endif()

if(MINGW_CXX)
    set(ondaro_windows_launcher)
    if(CCACHE_PROGRAM)
        set(ondaro_windows_launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
    endif()
    ExternalProject_Add(windows_tests
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/windows
        BINARY_DIR ${ondaro_windows_dir}
        CMAKE_GENERATOR ${CMAKE_GENERATOR}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-posix.cmake
                   -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                   ${ondaro_windows_launcher}
        INSTALL_COMMAND ""
        # Its own build decides what is out of date.
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${ondaro_windows_dir}/bin/agente_wine_test.exe
                         ${ondaro_windows_dir}/bin/agente_filho.exe
                         ${ondaro_windows_dir}/bin/tecnico_wine_test.exe)
endif()

# One ctest entry per program. The runner skips it (code 77, with the reason) when Wine or the
# program is missing; a machine set up by scripts/test has both.
function(ondaro_wine_test name)
    set(prefix ${CMAKE_BINARY_DIR}/wine/${name})
    add_test(NAME ${name}
        COMMAND ${PROJECT_SOURCE_DIR}/cmake/windows/wine_run.sh "${WINE64}" "${WINESERVER}" ${prefix} 240
                ${ondaro_windows_dir}/bin/${name}.exe)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS wine)
endfunction()

ondaro_wine_test(agente_wine_test)
ondaro_wine_test(tecnico_wine_test)
