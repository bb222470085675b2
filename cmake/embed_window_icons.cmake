# Writes OUTPUT, a C++ source that holds the PNG files ICONS (a list, smallest first) as
# byte arrays, answered by pastorium::platform::linux_shell::window_icon_pngs().
#   cmake -DOUTPUT=file.cpp -DICONS="a.png;b.png" -P embed_window_icons.cmake
string(CONCAT text "// Generated at build time from the scaled application icons.\n#include \"platform/linux/window_icons.h\"\n\n"
                  "namespace pastorium::platform::linux_shell {\nnamespace {\n")
set(names)
set(index 0)
foreach(icon ${ICONS})
  file(READ ${icon} icon_hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," icon_bytes "${icon_hex}")
  string(APPEND text "const std::uint8_t icon_${index}[] = {\n${icon_bytes}\n};\n")
  list(APPEND names "icon_${index}")
  math(EXPR index "${index} + 1")
endforeach()
list(JOIN names ", " joined)
string(APPEND text "}  // namespace\n\nstd::vector<std::span<const std::uint8_t>> window_icon_pngs() { return {${joined}}; }\n\n"
                   "}  // namespace pastorium::platform::linux_shell\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
