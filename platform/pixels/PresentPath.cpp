/*
 * Decides whether the picture is scaled by the graphics card or the processor. ChoosePresentPath
 * lets a forced name settle it first, and only then looks at acceleration and at the OpenGL
 * renderer's name through IsSoftwareRasteriser.
 */
#include "pixels/PresentPath.h"

#include <algorithm>
#include <cctype>

namespace {

bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
    // std::tolower is undefined for negative values other than EOF, hence the cast.
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

} // namespace

bool IsSoftwareRasteriser(std::string_view glRenderer) {
    // Mesa's processor-side drivers; "Software Rasterizer" is what older swrast reports.
    for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (ContainsIgnoringCase(glRenderer, name)) return true;
    return false;
}

TPresentPath ChoosePresentPath(const TRendererDescription& machine) {
    // Any forced name without "software" in it gives Gpu, even when Accelerated is false.
    if (!machine.Forced.empty())
        return ContainsIgnoringCase(machine.Forced, "software") ? TPresentPath::Software
                                                                : TPresentPath::Gpu;
    if (!machine.Accelerated || IsSoftwareRasteriser(machine.GLRenderer))
        return TPresentPath::Software;
    return TPresentPath::Gpu;
}

const char* PresentPathName(TPresentPath path) {
    return path == TPresentPath::Software ? "software" : "gpu";
}
