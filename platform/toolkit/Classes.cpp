#include "toolkit/Classes.h"

#include <new>
#include <stdexcept>

#include "toolkit/SysUtils.h"

namespace {

// The stream errors' German wording is fixed (see FileCreateError).
[[noreturn]] void CannotGrow() {
    throw EStreamError("Expandieren des Speicher-Stream wegen Speichermangel nicht möglich");
}

} // namespace

void TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return;
    if (count > MaxSize - FData.size()) CannotGrow();
    // The vector grows geometrically, so byte-by-byte appends stay linear overall.
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    try {
        FData.insert(FData.end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        CannotGrow();
    } catch (const std::length_error&) {
        CannotGrow();
    }
}

void TMemoryStream::Clear() {
    FData.clear();
    FData.shrink_to_fit();
}
