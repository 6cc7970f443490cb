// What the page's pixel checks share: how this copy of the check was built (wasm_pixels.sh
// builds each twice), for its verdict line.
#pragma once

#ifdef __wasm_simd128__
constexpr const char* kBuiltFor = "WebAssembly SIMD";
#else
constexpr const char* kBuiltFor = "scalar";
#endif
