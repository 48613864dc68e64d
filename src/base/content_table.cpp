/*
 * Looks up files in a span of embedded entries by exact key. A file is handed out either
 * decompressed into a new vector or, when stored uncompressed, as a view of its bytes in place.
 * Decompression runs a streaming Brotli decoder with a cap on the output size.
 */
#include "base/content_table.h"

#include <brotli/decode.h>

#include <memory>

namespace tuffle {

bool ContentTable::contains(std::string_view key) const {
    return find(key) != nullptr;
}

std::optional<std::vector<std::uint8_t>> ContentTable::read(std::string_view key) const {
    const ContentEntry* entry = find(key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // Uncompressed entries are copied too, so callers own the result either way.
    if (!entry->compressed) {
        return std::vector<std::uint8_t>(entry->bytes.begin(), entry->bytes.end());
    }
    return brotliDecompress(entry->bytes);
}

std::optional<std::span<const unsigned char>> ContentTable::stored(std::string_view key) const {
    const ContentEntry* entry = find(key);
    if (entry == nullptr || entry->compressed) {
        return std::nullopt;
    }
    return entry->bytes;
}

const ContentEntry* ContentTable::find(std::string_view key) const {
    // A linear scan; with duplicate keys the first entry wins.
    for (const ContentEntry& entry : m_entries) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

std::optional<std::vector<std::uint8_t>> brotliDecompress(std::span<const unsigned char> data) {
    // Bounds the output so that a hostile stream cannot exhaust memory.
    constexpr std::size_t kMaxOutput = 64 * 1024 * 1024;
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    const std::uint8_t* next_in = data.data();
    std::size_t avail_in = data.size();
    std::uint8_t buffer[16384];
    for (;;) {
        std::uint8_t* next_out = buffer;
        std::size_t avail_out = sizeof buffer;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // Each pass adds at most one 16 KiB buffer, so the output can pass the 64 MiB cap by less
        // than one buffer before it is rejected.
        out.insert(out.end(), buffer, next_out);
        if (out.size() > kMaxOutput) {
            return std::nullopt;
        }
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (avail_in != 0) {
                    return std::nullopt;  // trailing garbage
                }
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            // NEEDS_MORE_INPUT after all input was offered means the stream is truncated.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

}  // namespace tuffle
