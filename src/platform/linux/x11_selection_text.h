#pragma once
// The STRING and TEXT forms of the program's own UTF-8 text, made without GDK
// (whose compound-text converter uses the X connection) so that they can be
// made off the main thread.
//
// STRING is Latin-1 as GDK has always given it: the text up to its first NUL,
// CR and CR LF made LF, the other C0 and C1 controls but tab and LF left out,
// and each character past Latin-1 written as \uXXXX or \UXXXXXXXX (lower-case
// hexadecimal). TEXT is compound text when that is exactly those Latin-1 bytes
// (compound text starts in ASCII and the upper half of Latin-1), else the
// UTF-8 text itself as UTF8_STRING.
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace pastorium::platform::linux_shell {

struct Latin1Form {
    // The STRING bytes; none when they are the text's own bytes unchanged.
    std::optional<std::string> bytes;
    // No character was written as an escape, so the bytes are also the text's compound text.
    bool exact = true;
};

// The STRING form of a UTF-8 text; none when stopped on the way. A byte that
// is not UTF-8 counts as U+FFFD (the program's own texts are whole UTF-8).
std::optional<Latin1Form> latin1_form_of_utf8(std::string_view utf8, const std::stop_token& stop = {});

}  // namespace pastorium::platform::linux_shell
