// Capture and picture hot paths: hashing a large picture, the secret detectors
// on a long text, and the page's picture preview of camera-sized pictures.
//
// The preview benchmarks also leave their input pictures in
// $PASTORIUM_BENCH_DIR (default /tmp/pastorium-bench) as photo.png and
// photo.jpg, so bench/image_preview_vs_convert.sh can time a peer on them.
#include <benchmark/benchmark.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "content/clip_content.h"
#include "guard/detectors.h"
#include "transfer/pictures.h"

namespace {

using namespace pastorium;

std::filesystem::path bench_dir() {
    const char* dir = std::getenv("PASTORIUM_BENCH_DIR");
    return dir && *dir ? dir : "/tmp/pastorium-bench";
}

// A photo-like picture: smooth gradients with some grain, so neither encoder
// gets an unrealistically easy or hard time.
std::vector<std::uint8_t> make_photo(const char* format, int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    std::minstd_rand grain(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            guchar* p = pixels + y * stride + x * 3;
            int noise = static_cast<int>(grain() % 9) - 4;
            p[0] = static_cast<guchar>(std::clamp(x * 255 / width + noise, 0, 255));
            p[1] = static_cast<guchar>(std::clamp(y * 255 / height + noise, 0, 255));
            p[2] = static_cast<guchar>(std::clamp(((x / 40 + y / 40) % 2) * 120 + 60 + noise, 0, 255));
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    if (std::string(format) == "jpeg")
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr);
    else
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr);
    g_object_unref(pixbuf);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    g_free(buffer);

    std::filesystem::create_directories(bench_dir());
    std::ofstream(bench_dir() / (std::string("photo.") + (std::string(format) == "jpeg" ? "jpg" : format)),
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void BM_ContentHash_10MBPicture(benchmark::State& state) {
    content::ClipContent content = content::Image{std::vector<std::uint8_t>(10 * 1024 * 1024)};
    auto& bytes = std::get<content::Image>(content).bytes;
    std::minstd_rand fill(1);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(fill());
    for (auto _ : state) benchmark::DoNotOptimize(content::content_hash(content));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ContentHash_10MBPicture)->Unit(benchmark::kMillisecond);

void BM_SensitiveKind_16KBText(benchmark::State& state) {
    std::string text;
    const std::string sentence = "Quarterly notes \xE2\x80\x94 r\xC3\xA9sum\xC3\xA9 of the call, 4111 items shipped; ";
    while (text.size() + sentence.size() <= 16384) text += sentence;
    for (auto _ : state) benchmark::DoNotOptimize(guard::sensitive_kind(text, state.range(0) != 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SensitiveKind_16KBText)->Arg(0)->Arg(1)->ArgName("iban");

// The worst text for the detectors: a key-like run of allowed characters
// after a known prefix, the whole 16 KiB long.
void BM_SensitiveKind_16KBTokenLike(benchmark::State& state) {
    std::string text = "AIza" + std::string(16380, 'x');
    text.back() = '+';
    for (auto _ : state) benchmark::DoNotOptimize(guard::sensitive_kind(text, true));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SensitiveKind_16KBTokenLike);

void BM_MakeImagePreview(benchmark::State& state, const char* format) {
    const std::vector<std::uint8_t> picture = make_photo(format, 4000, 3000);
    state.counters["input_MB"] = double(picture.size()) / 1e6;
    for (auto _ : state) {
        auto url = transfer::make_image_preview(picture);
        if (!url || url->rfind("data:image/png;base64,", 0) != 0) state.SkipWithError("no PNG preview");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK_CAPTURE(BM_MakeImagePreview, png_4000x3000, "png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeImagePreview, jpeg_4000x3000, "jpeg")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

