// The choice of the present path from what the machine's renderers say of themselves.
#include <gtest/gtest.h>

#include "pixels/PresentPath.h"

namespace {

TEST(PresentPath, SoftwareRasterisersAndNoAcceleratedRendererTakeTheSoftwarePath) {
    struct Case {
        const char* forced;
        bool accelerated;
        const char* glRenderer;
        TPresentPath expected;
    };
    const Case cases[] = {
        // Graphics cards keep the GPU path.
        {"", true, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
         TPresentPath::Gpu},
        {"", true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", TPresentPath::Gpu},
        {"", true, "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", TPresentPath::Gpu},
        {"", true, "virgl (Intel(R) Iris(R) Xe Graphics (ADL GT2))", TPresentPath::Gpu},
        // An accelerated renderer that is not OpenGL (unknown string) is trusted.
        {"", true, "", TPresentPath::Gpu},
        // Mesa's processor-side rasterisers, however the string is cased or versioned.
        {"", true, "llvmpipe (LLVM 15.0.6, 256 bits)", TPresentPath::Software},
        {"", true, "LLVMPIPE (LLVM 11.0.1, 128 bits)", TPresentPath::Software},
        {"", true, "softpipe", TPresentPath::Software},
        {"", true, "Mesa DRI swrast", TPresentPath::Software},
        {"", true, "Software Rasterizer", TPresentPath::Software},
        // No accelerated renderer at all.
        {"", false, "", TPresentPath::Software},
        {"", false, "AMD Radeon RX 6600", TPresentPath::Software},
        // The render driver named by hand wins either way.
        {"software", true, "AMD Radeon RX 6600", TPresentPath::Software},
        {"opengl", true, "llvmpipe (LLVM 15.0.6, 256 bits)", TPresentPath::Gpu},
        {"opengles2", false, "", TPresentPath::Gpu},
    };
    for (const Case& c : cases) {
        const TRendererDescription machine{c.forced, c.accelerated, c.glRenderer};
        EXPECT_EQ(ChoosePresentPath(machine), c.expected)
            << "forced '" << c.forced << "' accelerated " << c.accelerated << " GL '"
            << c.glRenderer << "'";
    }
}

} // namespace
