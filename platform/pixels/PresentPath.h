// How the finished picture reaches the screen, chosen once for the machine when the display
// starts. Both ways show the same picture: the GPU path scales it with the graphics card; the
// software path scales it on the processor into the window's own pixels, which on a machine
// whose OpenGL is itself a software rasteriser costs a fraction of going through that.
#pragma once

#include <string>
#include <string_view>

enum class TPresentPath { Gpu, Software };

// What is known of the machine's renderers.
struct TRendererDescription {
    // The renderer asked for by name (SDL's render driver hint), or empty.
    std::string Forced;
    // Whether an accelerated renderer is offered at all.
    bool Accelerated = false;
    // What that renderer's OpenGL calls itself (GL_RENDERER), when known.
    std::string GLRenderer;
};

TPresentPath ChoosePresentPath(const TRendererDescription& machine);

// True for OpenGL implementations that draw on the processor (llvmpipe, softpipe, swrast).
bool IsSoftwareRasteriser(std::string_view glRenderer);

// "gpu" or "software", for the diagnostic log.
const char* PresentPathName(TPresentPath path);
