# The intro's build graph, written once for every program that runs it: the desktop program,
# the headless renderer, the Windows program and the web page.
#
#   vortane_add_intro(<target> DEVICE sdl|headless|web MUSIC dynamic|linked SOURCES <files>...)
#
# makes <target> an executable of the given sources on the intro's units: its assets, its music
# path bound to the music library one way, its window and scene, on one device with the loader
# that device needs. The units are made on first use, once per build tree, as
#   vortane_assets   the files of assets/, built in
#   vortane_music    payload files, the binding and playback control (no window system)
#   vortane_intro    the window and the scene, against the toolkit's headers
#
# MUSIC dynamic: the music library is a shared object built into the program as bytes, written
#   out and loaded at run time (needs the target bassmod).
# MUSIC linked: the library's mixing core is linked in (needs the target bassmod_linked).

# One row per asset: embedder option, symbol, file in assets/.
set(VORTANE_ASSETS
    --bytes LogoData        logo.bmp
    --bytes Angel1Data      angel1.bmp
    --bytes Angel2Data      angel2.bmp
    --bytes BottomFrameData bottomframe.bmp
    --bytes GlyphSheetData  glyphs.bmp
    --bytes MainIconData    icon.bmp
    --bytes ModuleImage     module.mod
    --path  ScrollPath      scroll_path.csv)
set(VORTANE_ASSET_DIR ${CMAKE_CURRENT_LIST_DIR}/../assets)
cmake_path(NORMAL_PATH VORTANE_ASSET_DIR)

# vortane_assets: the asset table, and with a dynamic binding the library's own file.
function(_vortane_assets music)
    set(args)
    set(files)
    list(LENGTH VORTANE_ASSETS fields)
    math(EXPR last_row "${fields} - 3")
    foreach(i RANGE 0 ${last_row} 3)
        list(SUBLIST VORTANE_ASSETS ${i} 3 row)
        list(GET row 2 file)
        list(POP_BACK row)
        list(APPEND args ${row} ${VORTANE_ASSET_DIR}/${file})
        list(APPEND files ${VORTANE_ASSET_DIR}/${file})
    endforeach()
    set(depends ${files})
    if(music STREQUAL "dynamic")
        list(APPEND args --bytes LibraryImage $<TARGET_FILE:bassmod>)
        list(APPEND depends bassmod)
    endif()
    # The embedder is a target of this build, or (for a cross build) a program built for the
    # build machine beforehand.
    if(VORTANE_EMBED_TARGET)
        list(APPEND depends ${VORTANE_EMBED_TARGET})
    else()
        list(APPEND depends ${VORTANE_EMBED})
    endif()
    set(out ${PROJECT_BINARY_DIR}/generated/Assets.cpp)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated)
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${VORTANE_EMBED} ${out} ${args}
        DEPENDS ${depends}
        COMMENT "Embedding assets"
        VERBATIM)
    add_library(vortane_assets STATIC ${out})
    target_include_directories(vortane_assets PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vortane_assets PRIVATE vortane_warnings)
endfunction()

# The intro's units for one music binding; a build tree has one binding.
function(_vortane_intro_units music)
    if(TARGET vortane_intro)
        get_target_property(made vortane_music VORTANE_MUSIC)
        if(NOT made STREQUAL music)
            message(FATAL_ERROR "the intro is built here with ${made} music, not ${music}")
        endif()
        return()
    endif()
    _vortane_assets(${music})
    set(src ${PROJECT_SOURCE_DIR}/src)
    if(music STREQUAL "dynamic")
        # The library is loaded at run time through sys/LoadLib.h: the program names its loader.
        add_library(vortane_music STATIC ${src}/Brenholt_Functions_Music.cpp
                                         ${src}/Brenholt_Functions_MusicOutput.cpp
                                         ${src}/BASSMOD_Dynamic.cpp)
        target_link_libraries(vortane_music PUBLIC bassmod_headers)
    else()
        add_library(vortane_music STATIC ${src}/Brenholt_Functions_Music_web.cpp
                                         ${src}/Brenholt_Functions_MusicOutput.cpp
                                         ${src}/BASSMOD_Linked.cpp)
        target_link_libraries(vortane_music PUBLIC bassmod_linked PRIVATE vortane_assets)
    endif()
    set_target_properties(vortane_music PROPERTIES VORTANE_MUSIC ${music})
    target_include_directories(vortane_music PUBLIC ${src})
    target_link_libraries(vortane_music PUBLIC vortane_toolkit_base PRIVATE vortane_warnings)

    add_library(vortane_intro STATIC ${src}/MainUnit.cpp ${src}/Brenholt_Functions.cpp)
    target_link_libraries(vortane_intro
        PUBLIC vortane_music vortane_assets vortane_system vortane_pixels
        PRIVATE vortane_warnings)
endfunction()

function(vortane_add_intro target)
    cmake_parse_arguments(I "" "DEVICE;MUSIC" "SOURCES" ${ARGN})
    if(NOT I_MUSIC MATCHES "^(dynamic|linked)$")
        message(FATAL_ERROR "vortane_add_intro(${target}): MUSIC is dynamic or linked")
    endif()
    # Each device with the loader it needs: the desktop loads the music library through the
    # system's loader; with no screen or in the browser nothing is loaded.
    if(I_DEVICE STREQUAL "sdl")
        set(device vortane_platform vortane_loader)
    elseif(I_DEVICE STREQUAL "headless")
        set(device vortane_platform_headless vortane_loader_null)
    elseif(I_DEVICE STREQUAL "web")
        set(device vortane_platform_web vortane_loader_null)
    else()
        message(FATAL_ERROR "vortane_add_intro(${target}): DEVICE is sdl, headless or web")
    endif()
    _vortane_intro_units(${I_MUSIC})
    add_executable(${target} ${I_SOURCES})
    target_link_libraries(${target} PRIVATE vortane_intro ${device} vortane_warnings)
endfunction()
