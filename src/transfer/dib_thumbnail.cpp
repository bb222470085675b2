/*
 * Builds a small 24-bit BMP thumbnail from a DIB. It reads the info header and accepts only
 * layouts whose pixels can be read as B, G, R bytes. It checks that every pixel row lies inside
 * the input, then shrinks the picture by averaging each output pixel's block of source pixels. The
 * thumbnail is always bottom-up with a 54-byte header, whatever row order the source uses.
 */
#include "transfer/dib_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "content/byte_order.h"
#include "platform/drag.h"

namespace pastorium::transfer {

using content::read_le32;

std::optional<std::vector<std::uint8_t>> dib_thumbnail_bmp(std::span<const std::uint8_t> dib) {
    // 20 bytes cover every field read next, up to the 4-byte compression field at offset 16.
    if (dib.size() < 20) return std::nullopt;
    std::uint32_t header_size = read_le32(dib, 0);
    auto width = static_cast<std::int32_t>(read_le32(dib, 4));
    auto stored_height = static_cast<std::int32_t>(read_le32(dib, 8));
    std::uint32_t bit_count = content::read_le16(dib, 14);
    std::uint32_t compression = read_le32(dib, 16);
    // A zero height is refused here; a negative stored height means top-down rows and is handled
    // below.
    if (header_size < 40 || width <= 0 || stored_height == 0) return std::nullopt;

    bool supported = (bit_count == 24 && compression == 0) || (bit_count == 32 && compression == 0);
    // Bit-field compression (3) is accepted only when its red, green and blue masks give the same
    // byte layout as plain 32-bit pixels.
    if (!supported && bit_count == 32 && compression == 3 && dib.size() >= 52)
        supported = read_le32(dib, 40) == 0x00FF0000 && read_le32(dib, 44) == 0x0000FF00 &&
                    read_le32(dib, 48) == 0x000000FF;
    if (!supported) return std::nullopt;

    const std::uint64_t src_width = static_cast<std::uint64_t>(width);
    const std::uint64_t src_height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(stored_height)));
    const bool top_down = stored_height < 0;
    const std::uint64_t bytes_per_pixel = bit_count / 8;
    // With a 40-byte header, bit fields store three 4-byte masks after the header, so the pixels
    // start 12 bytes later; larger headers hold the masks inside.
    const std::uint64_t pixel_start = std::uint64_t{header_size} + ((compression == 3 && header_size == 40) ? 12 : 0);
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, stored as 18.
    const std::uint64_t src_row_size = (src_width * bytes_per_pixel + 3) / 4 * 4;
    // The pixels must all be present: pixel_start + row size x height <= length, without overflow.
    if (pixel_start > dib.size()) return std::nullopt;
    // The check divides the remaining bytes by the row size instead of multiplying, so it cannot
    // overflow; the row size is at least 4 here.
    if (src_height > (dib.size() - pixel_start) / src_row_size) return std::nullopt;

    // The scale is capped at 1, so the thumbnail is never enlarged. With a drag side of 256, a
    // 1000×500 source gives 0.256, so 256×128.
    const double scale = std::min(double(platform::kDragImageSide) / double(std::max(src_width, src_height)), 1.0);
    auto scaled = [&](std::uint64_t length) {
        return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::round(double(length) * scale)));
    };
    const std::uint64_t new_width = scaled(src_width);
    const std::uint64_t new_height = scaled(src_height);

    const std::uint64_t out_row_size = (3 * new_width + 3) / 4 * 4;
    const std::uint64_t pixel_bytes = out_row_size * new_height;
    std::vector<std::uint8_t> bmp(54 + pixel_bytes, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The file header holds the total size and pixel offset 54. The 40-byte info header that
    // follows holds the width, a positive height (bottom-up rows), one plane and 24 bits;
    // compression and the remaining fields stay zero.
    content::put_le32(&bmp[2], static_cast<std::uint32_t>(54 + pixel_bytes));
    content::put_le32(&bmp[10], 54);
    content::put_le32(&bmp[14], 40);
    content::put_le32(&bmp[18], static_cast<std::uint32_t>(new_width));
    content::put_le32(&bmp[22], static_cast<std::uint32_t>(new_height));
    content::put_le16(&bmp[26], 1);
    content::put_le16(&bmp[28], 24);

    // Column blocks are the same for every row.
    std::vector<std::uint64_t> column_start(new_width), column_end(new_width);
    for (std::uint64_t c = 0; c < new_width; ++c) {
        // Column c covers source columns c·W/w up to (c+1)·W/w; with W=5 and w=2 that is columns
        // 0–1 and 2–4. The max keeps every block at least one column wide.
        column_start[c] = c * src_width / new_width;
        column_end[c] = std::max((c + 1) * src_width / new_width, column_start[c] + 1);
    }

    std::vector<std::uint64_t> sums(3 * new_width);
    for (std::uint64_t r = 0; r < new_height; ++r) {
        const std::uint64_t row_start = r * src_height / new_height;
        const std::uint64_t row_end = std::max((r + 1) * src_height / new_height, row_start + 1);
        std::fill(sums.begin(), sums.end(), 0);
        for (std::uint64_t k = row_start; k < row_end; ++k) {
            // A bottom-up source stores its last row first, so logical row k sits at stored row
            // height−1−k.
            const std::uint64_t stored_row = top_down ? k : src_height - 1 - k;
            const std::uint8_t* row = dib.data() + pixel_start + stored_row * src_row_size;
            for (std::uint64_t c = 0; c < new_width; ++c) {
                std::uint64_t* sum = &sums[3 * c];
                for (std::uint64_t x = column_start[c]; x < column_end[c]; ++x) {
                    // Only a pixel's first three bytes are summed, so the fourth byte of a 32-bit
                    // pixel is dropped and the B, G, R order carries over unchanged.
                    const std::uint8_t* pixel = row + x * bytes_per_pixel;
                    sum[0] += pixel[0];
                    sum[1] += pixel[1];
                    sum[2] += pixel[2];
                }
            }
        }
        // The output is bottom-up as well, so logical row r is written at row new_height−1−r.
        std::uint8_t* out = bmp.data() + 54 + (new_height - 1 - r) * out_row_size;
        for (std::uint64_t c = 0; c < new_width; ++c) {
            // Each channel is the block's sum divided by its pixel count, rounded down; 64-bit
            // sums leave ample room.
            const std::uint64_t count = (row_end - row_start) * (column_end[c] - column_start[c]);
            for (int channel = 0; channel < 3; ++channel)
                out[3 * c + channel] = static_cast<std::uint8_t>(sums[3 * c + channel] / count);
        }
    }
    return bmp;
}

}  // namespace pastorium::transfer
