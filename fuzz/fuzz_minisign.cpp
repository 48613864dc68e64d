// The minisign readers: the configuration's public key and the manifest's
// signature, both base64 of the text of a minisign file, and the data they
// sign. The input is "<key file text>\0<signature file text>\0<data>"; the
// two texts are wrapped in base64 as the configuration and the manifest
// carry them, unless the first byte is "!" (then they are used as given, to
// reach the outer decoder's faults). Only UpdateError may come out, and the
// base64 decoder must accept nothing but canonical text.

#include "fuzz_support.h"
#include "update/minisign.h"
#include "update/update_error.h"

using namespace tuffle::update;

namespace {

void checkBase64(std::string_view text) {
    std::vector<std::uint8_t> decoded;
    try {
        decoded = decodeBase64(text);
    } catch (const UpdateError&) {
        return;
    }
    FUZZ_CHECK(tuffle::fuzz::base64Encode(decoded) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = tuffle::fuzz::textOf(data, size);
    const bool asGiven = text.starts_with('!');
    if (asGiven) {
        text.remove_prefix(1);
    }
    const auto parts = tuffle::fuzz::splitInput(text, '\0', 3);
    checkBase64(parts[0]);

    const std::string key = asGiven ? std::string(parts[0]) : tuffle::fuzz::base64Encode(parts[0]);
    const std::string signature =
        asGiven ? std::string(parts[1]) : tuffle::fuzz::base64Encode(parts[1]);
    const std::span<const std::uint8_t> signedData(
        reinterpret_cast<const std::uint8_t*>(parts[2].data()), parts[2].size());
    try {
        verifyMinisignSignature(key, signature, signedData);
    } catch (const UpdateError&) {
    }
    return 0;
}
