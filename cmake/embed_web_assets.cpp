// Build tool: compresses every file of the built page with Brotli and writes
// them as one C++ table, keyed by the path the page asks for ("/index.html").
// embed_web_assets DIST_DIR OUTPUT.cpp
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
std::string media_type(const fs::path& path) {
    auto ext = path.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json") return "application/json";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".ico") return "image/x-icon";
    if (ext == ".woff2") return "font/woff2";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed_web_assets DIST_DIR OUTPUT.cpp\n");
        return 2;
    }
    fs::path dist = argv[1];
    if (!fs::exists(dist / "index.html")) {
        std::fprintf(stderr, "embed_web_assets: %s has no index.html (build the page first)\n", argv[1]);
        return 1;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::ostringstream out;
    out << "// Generated from the built page by embed_web_assets; do not edit.\n"
           "#include \"platform/linux/web_assets.h\"\n\n"
           "namespace pastorium::platform::linux_shell {\nnamespace {\n";
    std::ostringstream table;
    int index = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(data.size()) + 16);
        size_t packed_size = packed.size();
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                   reinterpret_cast<const std::uint8_t*>(data.data()), &packed_size, packed.data())) {
            std::fprintf(stderr, "embed_web_assets: cannot compress %s\n", file.c_str());
            return 1;
        }
        out << "const std::uint8_t asset_" << index << "[] = {";
        for (size_t i = 0; i < packed_size; ++i) out << (i % 24 == 0 ? "\n" : "") << int(packed[i]) << ",";
        out << "\n};\n";
        std::string path = "/" + fs::relative(file, dist).generic_string();
        table << "    {\"" << path << "\", \"" << media_type(file) << "\", {asset_" << index << ", " << packed_size
              << "}, " << data.size() << "},\n";
        ++index;
    }
    out << "const EmbeddedAsset assets[] = {\n" << table.str() << "};\n}  // namespace\n\n"
        << "std::span<const EmbeddedAsset> embedded_assets() { return assets; }\n\n"
        << "}  // namespace pastorium::platform::linux_shell\n";

    // Written only when it changed, so an unchanged page does not rebuild the program.
    std::string text = out.str();
    std::ifstream previous(argv[2], std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(previous)), std::istreambuf_iterator<char>());
    if (old != text) {
        std::ofstream written(std::string(argv[2]) + ".tmp", std::ios::binary);
        written << text;
        written.close();
        fs::rename(std::string(argv[2]) + ".tmp", argv[2]);
    }
    return 0;
}
