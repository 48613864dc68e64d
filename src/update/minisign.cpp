/*
 * Verifies minisign signatures with libsodium and checks the version named in the signed trusted
 * comment. Each input is encoded twice. decodeText undoes the outer base64 and requires UTF-8,
 * splitLines cuts the minisign text into lines, and readPublicKey and readSignature decode the
 * inner base64 lines into fixed-size structures. verifyMinisignSignature then matches the key ids,
 * checks the signature over the data (or over its BLAKE2b hash) and the global signature over the
 * signature plus the trusted comment. It returns the comment for checkSignedVersion.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "update/semantic_version.h"
#include "update/update_error.h"

namespace tuffle::update {

namespace {

// Fixed messages thrown by this file; outer base64 failures keep the decoder's own message
// instead.
constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
constexpr const char* kDifferentKey =
    "The signature was created with a different key than the one provided";
constexpr const char* kVerificationFailed = "The signature verification failed";
constexpr const char* kNotUtf8 =
    "failed to decode base64 signature data: it must be valid base64 and it must be the "
    "contents of the signature file produced when the update was signed, as a string";

constexpr std::size_t kKeyIdBytes = 8;
// Inner layouts: a 2-byte algorithm tag, an 8-byte key id, then the 32-byte Ed25519 key (42 bytes
// in all) or the 64-byte signature (74 bytes in all).
constexpr std::size_t kPublicKeyBytes = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = 2 + kKeyIdBytes + crypto_sign_BYTES;

struct PublicKey {
    std::array<std::uint8_t, kKeyIdBytes> keyId{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
    // Set for the "ED" tag, where the signature covers the BLAKE2b hash of the data rather than
    // the data itself.
    bool preHashed = false;
    std::array<std::uint8_t, kKeyIdBytes> keyId{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string trustedComment;
    // Signs the 64 signature bytes followed by the trusted comment text, which ties the comment to
    // this signature.
    std::array<std::uint8_t, crypto_sign_BYTES> globalSignature{};
};

// Maps a standard base64 symbol to 0–63; any other character, '=' included, gives -1, and the
// caller handles padding.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Strict UTF-8: rejects stray continuation bytes, truncated sequences, overlong forms, surrogates
// and code points above 0x10FFFF.
bool isUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t b = bytes[i];
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        // The `extra` continuation bytes must all lie inside the input; for example, E2 82 at the
        // end of the data fails here.
        if (i + extra >= bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        // The smallest code point each length may encode. C0 80 decodes to 0, which is below 0x80,
        // so it is rejected as overlong; E2 82 AC decodes to 0x20AC and passes.
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Decodes the outer base64 and requires UTF-8 text.
std::string decodeText(std::string_view base64) {
    std::vector<std::uint8_t> bytes = decodeBase64(base64);
    if (!isUtf8(bytes)) {
        throw UpdateError(kNotUtf8);
    }
    return std::string(bytes.begin(), bytes.end());
}

// Lines as a text reader splits them: at "\n", with one trailing "\r"
// dropped; a final line ending adds no empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // For example, "a\r\nb\n" gives "a" and "b", and empty text gives no lines at all.
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Inner lines report any base64 failure as kInvalidEncoding, unlike the outer decoding.
std::vector<std::uint8_t> decodeInner(std::string_view line) {
    try {
        return decodeBase64(line);
    } catch (const UpdateError&) {
        throw UpdateError(kInvalidEncoding);
    }
}

PublicKey readPublicKey(std::string_view text) {
    std::vector<std::string_view> lines = splitLines(text);
    // The first line is the untrusted comment and is ignored; the key is on the second line.
    if (lines.size() < 2) {
        throw UpdateError(kInvalidEncoding);
    }
    std::vector<std::uint8_t> bytes = decodeInner(lines[1]);
    if (bytes.size() != kPublicKeyBytes) {
        throw UpdateError(kInvalidEncoding);
    }
    // A key of the right size but with another tag gets the unsupported-algorithm message instead
    // of an encoding one.
    if (bytes[0] != 'E' || bytes[1] != 'd') {
        throw UpdateError(kUnsupportedAlgorithm);
    }
    PublicKey key;
    std::copy_n(bytes.begin() + 2, kKeyIdBytes, key.keyId.begin());
    std::copy_n(bytes.begin() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
    return key;
}

Signature readSignature(std::string_view text) {
    static constexpr std::string_view kTrustedPrefix = "trusted comment: ";
    std::vector<std::string_view> lines = splitLines(text);
    // Expected lines: untrusted comment, signature, trusted comment, global signature. Any further
    // lines are ignored.
    if (lines.size() < 4) {
        throw UpdateError(kInvalidEncoding);
    }
    std::vector<std::uint8_t> signatureBytes = decodeInner(lines[1]);
    if (signatureBytes.size() != kSignatureBytes) {
        throw UpdateError(kInvalidEncoding);
    }
    if (!lines[2].starts_with(kTrustedPrefix)) {
        throw UpdateError(kInvalidEncoding);
    }
    std::vector<std::uint8_t> globalBytes = decodeInner(lines[3]);
    // The global signature is 64 bare bytes, with no tag or key id.
    if (globalBytes.size() != crypto_sign_BYTES) {
        throw UpdateError(kInvalidEncoding);
    }

    Signature signature;
    // "ED" (prehashed) and "Ed" (legacy) are accepted; any other tag is refused.
    if (signatureBytes[0] == 'E' && signatureBytes[1] == 'D') {
        signature.preHashed = true;
    } else if (signatureBytes[0] == 'E' && signatureBytes[1] == 'd') {
        signature.preHashed = false;
    } else {
        throw UpdateError(kUnsupportedAlgorithm);
    }
    std::copy_n(signatureBytes.begin() + 2, kKeyIdBytes, signature.keyId.begin());
    std::copy_n(signatureBytes.begin() + 2 + kKeyIdBytes, crypto_sign_BYTES,
                signature.signature.begin());
    signature.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy(globalBytes.begin(), globalBytes.end(), signature.globalSignature.begin());
    return signature;
}

// sodium_init returns 1 when already initialised, so calling it on every verification is harmless;
// only a negative value means failure.
void ensureSodium() {
    if (sodium_init() < 0) {
        throw UpdateError("the signature library could not be initialised");
    }
}

}  // namespace

std::vector<std::uint8_t> decodeBase64(std::string_view text) {
    // The length must be a multiple of 4, so unpadded input is refused; empty text decodes to no
    // bytes.
    if (text.size() % 4 != 0) {
        throw UpdateError("Invalid input length: " + std::to_string(text.size()));
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            // '=' is accepted only in the last two positions of the final group. Once padding is
            // seen, a later real symbol throws through the `padding > 0` test.
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            values[k] = base64Value(c);
            if (values[k] < 0 || padding > 0) {
                throw UpdateError("Invalid symbol " +
                                  std::to_string(static_cast<unsigned char>(c)) + ", offset " +
                                  std::to_string(i + k) + ".");
            }
        }
        // Four 6-bit values make 24 bits, which are three output bytes before padding is taken
        // away.
        std::uint32_t group = (static_cast<std::uint32_t>(values[0]) << 18) |
                              (static_cast<std::uint32_t>(values[1]) << 12) |
                              (static_cast<std::uint32_t>(values[2]) << 6) |
                              static_cast<std::uint32_t>(values[3]);
        // Padding must follow bits that are zero (canonical encoding).
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
            // For example, "QQ==" gives group 0x410000, whose low 16 bits are zero, and decodes to
            // the byte 0x41. "QR==" leaves 0x1000 set and is refused at the offset of 'R', the
            // symbol before the padding.
            throw UpdateError("Invalid last symbol " +
                              std::to_string(static_cast<unsigned char>(text[i + 3 - padding])) +
                              ", offset " + std::to_string(i + 3 - padding) + ".");
        }
        // One '=' keeps two bytes and two '=' keep one byte.
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) {
            out.push_back(static_cast<std::uint8_t>(group >> 8));
        }
        if (padding < 1) {
            out.push_back(static_cast<std::uint8_t>(group));
        }
    }
    return out;
}

std::string verifyMinisignSignature(std::string_view publicKeyBase64,
                                    std::string_view signatureBase64,
                                    std::span<const std::uint8_t> data) {
    // Both texts are parsed before any key material is compared, so malformed input fails with an
    // encoding error first.
    ensureSodium();
    PublicKey key = readPublicKey(decodeText(publicKeyBase64));
    Signature signature = readSignature(decodeText(signatureBase64));

    // Checked before any cryptography so that a signature made with another key gets its own
    // message.
    if (signature.keyId != key.keyId) {
        throw UpdateError(kDifferentKey);
    }

    int verified = -1;
    if (signature.preHashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        // An unkeyed 64-byte BLAKE2b hash, which is the message that "ED" signatures sign.
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                               key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                               key.key.data());
    }
    if (verified != 0) {
        throw UpdateError(kVerificationFailed);
    }

    // The global message is the raw signature bytes immediately followed by the comment bytes,
    // with no separator.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    if (crypto_sign_verify_detached(signature.globalSignature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        throw UpdateError(kVerificationFailed);
    }
    // The comment is returned only after both the data signature and the global signature have
    // held.
    return signature.trustedComment;
}

void checkSignedVersion(std::string_view trustedComment, std::string_view version) {
    static constexpr std::string_view kReleasePrefix = "Tuffle Desktop Pet ";
    // Comments without this prefix, such as minisign's default one, pass unchecked.
    if (!trustedComment.starts_with(kReleasePrefix)) {
        return;
    }
    std::string_view named = trustedComment.substr(kReleasePrefix.size());
    // The version is the word after the prefix; for example, "Tuffle Desktop Pet 1.4.0 tuffle.zip"
    // names "1.4.0". If there is no further space, the rest of the comment is taken.
    named = named.substr(0, named.find(' '));
    bool same = false;
    try {
        // Comparing parsed and reprinted versions lets different spellings of the same version
        // agree. If either side fails to parse, the exact texts must match.
        same = parseSemanticVersion(named).toString() == parseSemanticVersion(version).toString();
    } catch (const UpdateError&) {
        same = named == version;
    }
    if (!same) {
        throw UpdateError("the signed release is version " + std::string(named) + ", not " +
                          std::string(version));
    }
}

}  // namespace tuffle::update
