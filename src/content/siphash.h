#pragma once
// SipHash-1-3 (one compression round per block, three finalisation rounds),
// fed incrementally so a large picture is hashed in place without a copy.
#include <cstddef>
#include <cstdint>
#include <span>

namespace pastorium::content {

class SipHash13 {
public:
    SipHash13(std::uint64_t key0 = 0, std::uint64_t key1 = 0);

    void update(std::span<const std::uint8_t> bytes);
    void update_byte(std::uint8_t byte) { update(std::span<const std::uint8_t>(&byte, 1)); }
    // Ends the message; the hasher must not be fed afterwards.
    std::uint64_t finish();

private:
    void compress(std::uint64_t block);

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;       // bytes not yet forming a whole 8-byte block
    std::size_t tail_length_ = 0;
    std::uint64_t total_length_ = 0;
};

}  // namespace pastorium::content
