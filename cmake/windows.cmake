# The Windows build (cross-compiled with cmake/toolchain-mingw64.cmake): the libraries from the
# prefix scripts/windows-deps.sh makes, under the names the rest of the build links, and the
# program's resources (icon, version information, manifest).

# Static SDL2 and libxmp, as PkgConfig::SDL2 and PkgConfig::XMP like the system's on Linux.
find_package(SDL2 CONFIG REQUIRED)
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE SDL2::SDL2-static)
find_path(XMP_INCLUDE_DIR xmp.h REQUIRED)
find_library(XMP_LIBRARY NAMES libxmp.a xmp REQUIRED)
add_library(PkgConfig::XMP INTERFACE IMPORTED)
target_include_directories(PkgConfig::XMP INTERFACE ${XMP_INCLUDE_DIR})
target_link_libraries(PkgConfig::XMP INTERFACE ${XMP_LIBRARY})
# Else xmp.h declares its functions dllimport.
target_compile_definitions(PkgConfig::XMP INTERFACE BUILDING_STATIC)

# version.dll and winmm.dll are not among Windows' known DLLs, which the loader always takes from
# System32: imported the usual way, they would be looked for first in the program's folder
# (often Downloads), where a planted copy would run before the program's first line. Delay-
# loaded, they are loaded at their first call, after the program's entry has limited the
# search to System32 (platform/sys/Process_win32.cpp). Their import libraries are made from
# the lists of what is called (windows/*.def), in place of the usual ones everywhere.
find_program(VORTANE_DLLTOOL NAMES ${MINGW_TRIPLET}-dlltool REQUIRED)
set(VORTANE_DELAYED_DIR ${PROJECT_BINARY_DIR}/delayload)
file(MAKE_DIRECTORY ${VORTANE_DELAYED_DIR})
get_target_property(sdl_links SDL2::SDL2-static INTERFACE_LINK_LIBRARIES)
foreach(dll IN ITEMS version winmm)
    set(lib ${VORTANE_DELAYED_DIR}/lib${dll}_delayed.a)
    execute_process(
        COMMAND ${VORTANE_DLLTOOL} --input-def ${PROJECT_SOURCE_DIR}/windows/${dll}.def
                --output-delaylib ${lib}
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dlltool could not make the delay-load library for ${dll}.dll")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/windows/${dll}.def)
    list(TRANSFORM sdl_links REPLACE "^\\$<LINK_ONLY:${dll}>$" "$<LINK_ONLY:${lib}>")
    string(TOUPPER ${dll} name)
    set(VORTANE_${name}_LIBRARY ${lib})
endforeach()
set_target_properties(SDL2::SDL2-static PROPERTIES INTERFACE_LINK_LIBRARIES "${sdl_links}")

# Tools that run during the build are the build machine's programs.
find_program(VORTANE_HOST_CXX NAMES g++ c++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# vortane_windows_resources(TARGET): the icon, version and manifest of the program.
function(vortane_windows_resources target)
    set(dir ${PROJECT_BINARY_DIR}/windows)
    set(VORTANE_ICO ${dir}/vortane.ico)
    set(VORTANE_MANIFEST ${dir}/vortane.manifest)
    set(VORTANE_VERSION_COMMAS
        "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(VORTANE_VERSION_QUAD "${PROJECT_VERSION}.0")
    configure_file(${PROJECT_SOURCE_DIR}/windows/vortane.manifest ${VORTANE_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/windows/vortane.rc.in ${dir}/vortane.rc @ONLY)
    # Every size drawn from the icon's art (tools/gen_art.py), not scaled from one another.
    add_custom_command(
        OUTPUT ${VORTANE_ICO}
        COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
                ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_icons.py --ico ${VORTANE_ICO}
        DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_icons.py ${PROJECT_SOURCE_DIR}/tools/gen_art.py
                ${PROJECT_SOURCE_DIR}/tools/pixelart.py
        COMMENT "Making the Windows icon"
        VERBATIM)
    target_sources(${target} PRIVATE ${dir}/vortane.rc ${VORTANE_ICO})
    set_source_files_properties(${dir}/vortane.rc PROPERTIES
        OBJECT_DEPENDS "${VORTANE_ICO};${VORTANE_MANIFEST}")
endfunction()
