/*
 * Computes SipHash-1-3 over bytes fed in any number of pieces. update packs the input into 64-bit
 * little-endian blocks, compresses each whole block at once and keeps up to 7 leftover bytes in
 * tail_. finish closes the last block with the total length and runs the final rounds. Splitting
 * the input differently gives the same hash.
 */
#include "content/siphash.h"

#include <bit>
#include <cstring>

namespace pastorium::content {
namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

inline std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t value;
    std::memcpy(&value, p, 8);
    // Blocks are read little-endian on every host, so the hash does not depend on byte order.
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
    return value;
}

}  // namespace

SipHash13::SipHash13(std::uint64_t key0, std::uint64_t key1)
    : v0_(key0 ^ 0x736f6d6570736575ULL),
      v1_(key1 ^ 0x646f72616e646f6dULL),
      v2_(key0 ^ 0x6c7967656e657261ULL),
      v3_(key1 ^ 0x7465646279746573ULL) {}

void SipHash13::compress(std::uint64_t block) {
    v3_ ^= block;
    sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= block;
}

void SipHash13::update(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    total_length_ += left;

    // First tops up a block left unfinished by an earlier call; only then are whole blocks read
    // straight from the input.
    while (tail_length_ != 0 && left != 0) {
        tail_ |= std::uint64_t{*p} << (8 * tail_length_);
        ++p;
        --left;
        if (++tail_length_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_length_ = 0;
        }
    }
    if (tail_length_ != 0) return;  // all of it went into the unfinished block
    while (left >= 8) {
        compress(load_le64(p));
        p += 8;
        left -= 8;
    }
    for (std::size_t i = 0; i < left; ++i) tail_ |= std::uint64_t{p[i]} << (8 * i);
    tail_length_ = left;
}

std::uint64_t SipHash13::finish() {
    // Only the length's low 8 bits fit above the tail. For example, 11 bytes fed leave 3 in tail_
    // and give tail_ | 11 << 56.
    std::uint64_t last = tail_ | (total_length_ << 56);
    compress(last);
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) sip_round(v0_, v1_, v2_, v3_);
    return v0_ ^ v1_ ^ v2_ ^ v3_;
}

}  // namespace pastorium::content
