#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuffle {

// One file of the embedded content: its absolute path and its bytes,
// compressed with Brotli unless the file is stored as it is.
struct ContentEntry {
    std::string_view key;
    std::span<const unsigned char> bytes;
    bool compressed = true;
};

// Immutable map from absolute content paths ("/pets/...png") to files. Files
// stay compressed in memory and are decompressed on every read; a stored
// file (one read in place, such as a font) is copied.
class ContentTable {
public:
    explicit ContentTable(std::span<const ContentEntry> entries) : m_entries(entries) {}

    bool contains(std::string_view key) const;
    // The decompressed file, or nothing if the key is missing or the stored
    // bytes do not decompress.
    std::optional<std::vector<std::uint8_t>> read(std::string_view key) const;
    // The bytes of a file stored as it is, in place: nothing is copied and
    // only the pages read are loaded. Nothing for a compressed or missing
    // file.
    std::optional<std::span<const unsigned char>> stored(std::string_view key) const;
    std::span<const ContentEntry> entries() const { return m_entries; }

private:
    const ContentEntry* find(std::string_view key) const;

    std::span<const ContentEntry> m_entries;
};

// The table packed into the executable at build time.
const ContentTable& embeddedContent();

// Brotli decompression of one whole buffer; nothing on malformed input.
std::optional<std::vector<std::uint8_t>> brotliDecompress(std::span<const unsigned char> data);

}  // namespace tuffle
