# The intro as a web page: the intro's own units on the page's device (platform/web/), the
# music library's mixing core linked in, libxmp cross-built by scripts/web-deps.sh. Made by
# scripts/web.sh (`make web`) into a static site: index.html, vortane.js, vortane.wasm.
#
#   VORTANE_WEB_DEPS   the prefix web-deps.sh filled (include/xmp.h, lib/libxmp.a)
#   VORTANE_EMBED      the asset embedder built for this machine (it runs at build time)
#   VORTANE_SITE_DIR   where the site goes
set(VORTANE_WEB_DEPS "" CACHE PATH "libxmp for WebAssembly (scripts/web-deps.sh)")
set(VORTANE_EMBED "" CACHE FILEPATH "vortane-embed built for the build machine")
set(VORTANE_SITE_DIR "${CMAKE_BINARY_DIR}/site" CACHE PATH "where the static site is written")
foreach(required VORTANE_WEB_DEPS VORTANE_EMBED)
    if(NOT ${required})
        message(FATAL_ERROR "${required} is not set: build the page with scripts/web.sh")
    endif()
endforeach()

add_library(xmp_web STATIC IMPORTED)
set_target_properties(xmp_web PROPERTIES
    IMPORTED_LOCATION ${VORTANE_WEB_DEPS}/lib/libxmp.a
    INTERFACE_INCLUDE_DIRECTORIES ${VORTANE_WEB_DEPS}/include
    # Without it xmp.h includes <emscripten.h> inside its extern "C" block.
    INTERFACE_COMPILE_DEFINITIONS XMP_SYM_VISIBILITY)

# C++ exceptions are caught where the toolkit shows an error box; catching needs this. Small
# code rather than the last few per cent of speed: a tick takes a fraction of a millisecond.
add_compile_options(-fexceptions -Oz)
add_link_options(-fexceptions -Oz)

# --- Assets: as on the desktop, less the library image (the library is linked in) ----------
set(ASSET_DIR ${CMAKE_CURRENT_SOURCE_DIR}/assets)
set(WEB_ASSETS
    --bytes LogoData ${ASSET_DIR}/logo.bmp
    --bytes Angel1Data ${ASSET_DIR}/angel1.bmp
    --bytes Angel2Data ${ASSET_DIR}/angel2.bmp
    --bytes BottomFrameData ${ASSET_DIR}/bottomframe.bmp
    --bytes GlyphSheetData ${ASSET_DIR}/glyphs.bmp
    --bytes MainIconData ${ASSET_DIR}/icon.bmp
    --bytes ModuleImage ${ASSET_DIR}/module.mod
    --path ScrollPath ${ASSET_DIR}/scroll_path.csv)
set(ASSETS_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/Assets.cpp)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated)
add_custom_command(
    OUTPUT ${ASSETS_CPP}
    COMMAND ${VORTANE_EMBED} ${ASSETS_CPP} ${WEB_ASSETS}
    DEPENDS ${VORTANE_EMBED} ${ASSET_DIR}/logo.bmp ${ASSET_DIR}/angel1.bmp
            ${ASSET_DIR}/angel2.bmp ${ASSET_DIR}/bottomframe.bmp ${ASSET_DIR}/glyphs.bmp
            ${ASSET_DIR}/icon.bmp ${ASSET_DIR}/module.mod ${ASSET_DIR}/scroll_path.csv
    COMMENT "Embedding assets"
    VERBATIM)
add_library(vortane_assets STATIC ${ASSETS_CPP})
target_include_directories(vortane_assets PUBLIC src)
target_link_libraries(vortane_assets PRIVATE vortane_warnings)

add_subdirectory(platform)

# --- The music library, linked in: its mixing core and its exports on the page's sound ------
add_library(bassmod_web STATIC bassmod/src/ModulePlayer.cpp bassmod/src/bassmod_web.cpp)
target_include_directories(bassmod_web PUBLIC bassmod/include bassmod/src)
target_link_libraries(bassmod_web PUBLIC xmp_web PRIVATE vortane_warnings)

# --- The intro's own units; its music path binds the linked library ------------------------
add_library(vortane_music STATIC src/Brenholt_Functions_Music_web.cpp
                                 src/Brenholt_Functions_MusicOutput.cpp src/BASSMOD_Linked.cpp)
target_include_directories(vortane_music PUBLIC src)
target_link_libraries(vortane_music
    PUBLIC vortane_system bassmod_web PRIVATE vortane_assets vortane_warnings)

add_library(vortane_intro STATIC src/MainUnit.cpp src/Brenholt_Functions.cpp)
target_link_libraries(vortane_intro
    PUBLIC vortane_music vortane_assets vortane_system vortane_pixels PRIVATE vortane_warnings)

set(WEB_DIR ${CMAKE_CURRENT_SOURCE_DIR}/platform/web)
add_executable(vortane src/Main_web.cpp)
target_link_libraries(vortane PRIVATE vortane_intro vortane_platform_web vortane_warnings)
set_target_properties(vortane PROPERTIES
    SUFFIX .js
    RUNTIME_OUTPUT_DIRECTORY ${VORTANE_SITE_DIR}
    LINK_DEPENDS "${WEB_DIR}/page.js")
target_link_options(vortane PRIVATE
    -sENVIRONMENT=web
    # A fixed heap: the canvas's cached ImageData lies over it and stays valid.
    -sINITIAL_MEMORY=16MB -sALLOW_MEMORY_GROWTH=0
    -sEXIT_RUNTIME=0
    # No files: only the console for stdout and stderr.
    -sFILESYSTEM=0
    -sEXPORTED_FUNCTIONS=_main,_vortane_web_start,_vortane_web_key,_vortane_web_focus,_vortane_web_audio_fill
    --pre-js ${WEB_DIR}/page.js)
# The page around the program (index.html, shell.js, page.css, pictures) is put beside it by
# scripts/web.sh.
