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
# WebAssembly SIMD widens the picture and makes the keyed copies eight pixels at a time (both
# written with its intrinsics: code built for size is not vectorised, not even a unit built
# otherwise, once link-time optimisation has made it), and bulk memory makes the frame's fills
# and copies single instructions: every browser that runs the page has both. Link-time
# optimisation drops what no path of the program reaches across its units.
add_compile_options(-fexceptions -Oz -msimd128 -mbulk-memory -flto)
add_link_options(-fexceptions -Oz -msimd128 -mbulk-memory -flto)

add_subdirectory(platform)

# --- The music library, linked in: its mixing core and its exports on the page's sound ------
add_library(bassmod_linked STATIC bassmod/src/ModulePlayer.cpp bassmod/src/bassmod_web.cpp)
target_include_directories(bassmod_linked PUBLIC bassmod/include bassmod/src)
target_link_libraries(bassmod_linked PUBLIC xmp_web PRIVATE vortane_warnings)

# --- The intro's own units on the page's device; its music path binds the linked library ----
vortane_add_intro(vortane DEVICE web MUSIC linked SOURCES src/Main_web.cpp)

set(WEB_DIR ${CMAKE_CURRENT_SOURCE_DIR}/platform/web)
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
    # The smaller allocator (nothing is allocated per frame), and the browser's own text decoder.
    -sMALLOC=emmalloc -sTEXTDECODER=2
    -sEXPORTED_FUNCTIONS=_main,_vortane_web_start,_vortane_web_key,_vortane_web_focus,_vortane_web_audio_fill
    --pre-js ${WEB_DIR}/page.js)
# The page around the program (index.html, shell.js, page.css, pictures) is put beside it by
# scripts/web.sh.
