#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuffle::update {

// Strict standard base64 (RFC 4648 alphabet, padding required). Throws
// UpdateError with the decoder's message.
std::vector<std::uint8_t> decodeBase64(std::string_view text);

// Verifies `data` against a minisign signature.
//
// `publicKeyBase64` is base64 of the text of a minisign public-key file and
// `signatureBase64` base64 of the text of a minisign signature file (as
// kept in the configuration and the release manifest). Both algorithms are
// accepted: "ED" (over the BLAKE2b-512 hash of the data) and the legacy "Ed"
// (over the data itself). The key ids must match and the global signature
// over the signature and the trusted comment must hold. Answers the
// trusted comment, which the signature vouches for.
//
// Throws UpdateError with: the base64 decoder's message; a decoding message
// for text that is not UTF-8; "Invalid encoding in minisign data"; "The
// signature was created with a different key than the one provided"; "This
// signature algorithm is not supported by this implementation"; "The
// signature verification failed".
std::string verifyMinisignSignature(std::string_view publicKeyBase64,
                                    std::string_view signatureBase64,
                                    std::span<const std::uint8_t> data);

// Checks that a trusted comment agrees with the version an update claims to
// be. tools/release writes "Tuffle Desktop Pet <version> <archive name>";
// a comment of that form naming another version is refused with "the
// signed release is version X, not Y"; other comments (minisign's default
// one) name no version and pass.
void checkSignedVersion(std::string_view trustedComment, std::string_view version);

}  // namespace tuffle::update
