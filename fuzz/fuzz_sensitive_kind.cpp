// Feeds arbitrary text to the secret detectors with IBAN detection on and off.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "guard/detectors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto with_iban = pastorium::guard::sensitive_kind(text, true);
    auto without_iban = pastorium::guard::sensitive_kind(text, false);
    // Switching IBAN detection on can only add the IBAN answer.
    if (without_iban && with_iban != without_iban) __builtin_trap();
    if (with_iban != without_iban && with_iban != pastorium::guard::GuardKind::Iban) __builtin_trap();
    return 0;
}
