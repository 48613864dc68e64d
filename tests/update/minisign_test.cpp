/*
 * Tests verifyMinisignSignature with key pairs from the test support, which can sign data in the
 * pre-hashed or the legacy form. It also tests the strict decodeBase64 from the same header. Keys
 * and signatures travel as base64 of the whole minisign text, so failure cases decode that text,
 * change one line and encode it again. Every refusal must surface as an UpdateError with a fixed
 * message.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include "update/support/update_test_support.h"
#include "update/update_error.h"

namespace tuffle::update {
namespace {

using testing::base64Encode;
using testing::MinisignKeys;

// Returns the UpdateError message, or an empty text when the signature verifies, so each case
// compares one string.
std::string failureOf(std::string_view key, std::string_view signature, const std::string& data) {
    try {
        verifyMinisignSignature(
            key, signature,
            std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    } catch (const UpdateError& error) {
        return error.what();
    }
    return "";
}

std::string decoded(const std::string& base64) {
    std::vector<std::uint8_t> bytes = decodeBase64(base64);
    return std::string(bytes.begin(), bytes.end());
}

// Replaces line `index` of a signature file (given as base64) and encodes it again.
std::string withLine(const std::string& signatureBase64, std::size_t index,
                     const std::string& line) {
    std::string text = decoded(signatureBase64);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on newlines, and every line gets a newline back when joined. A text a\nb therefore
    // comes back as a\nb\n.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // With no further newline, end is npos. The substr above then takes the rest, and start
        // jumps to the end, which ends the loop.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    // at() throws std::out_of_range for an index past the last line.
    lines.at(index) = line;
    std::string out;
    for (const std::string& l : lines) {
        out += l + "\n";
    }
    return base64Encode(out);
}

class MinisignTest : public ::testing::Test {
protected:
    // Key pairs are made once for the whole suite and shared by its tests. s_other only supplies a
    // second public key that must not match s_keys' signatures.
    static void SetUpTestSuite() {
        s_keys = new MinisignKeys();
        s_other = new MinisignKeys();
    }
    static void TearDownTestSuite() {
        delete s_keys;
        delete s_other;
    }
    static MinisignKeys* s_keys;
    static MinisignKeys* s_other;
    // The length 23 must be given because the literal holds a NUL: 20 letters and spaces, then \0,
    // \x01 and \x02. Without it the string would stop at the NUL.
    const std::string m_data = std::string("update archive bytes\0\x01\x02", 23);
};
MinisignKeys* MinisignTest::s_keys = nullptr;
MinisignKeys* MinisignTest::s_other = nullptr;

TEST_F(MinisignTest, AcceptsPreHashedAndLegacySignaturesOfTheData) {
    const std::string key = s_keys->publicKeyBase64();
    EXPECT_EQ(failureOf(key, s_keys->sign(m_data), m_data), "");
    EXPECT_EQ(failureOf(key, s_keys->sign(m_data, true), m_data), "");
    // "ED" (pre-hashed) and "Ed" (legacy) start the signature lines.
    EXPECT_NE(decoded(s_keys->sign(m_data)).find("\nRU"), std::string::npos);
    EXPECT_NE(decoded(s_keys->sign(m_data, true)).find("\nRW"), std::string::npos);
}

TEST_F(MinisignTest, RefusesWrongKeysTamperingAndMalformedTexts) {
    const std::string key = s_keys->publicKeyBase64();
    const std::string signature = s_keys->sign(m_data);
    const std::string legacy = s_keys->sign(m_data, true);
    const std::string tampered = m_data + "!";

    // The signature line with its algorithm bytes replaced.
    std::vector<std::uint8_t> line =
        decodeBase64(decoded(signature).substr(decoded(signature).find('\n') + 1, 100));
    // Changing the second algorithm byte turns ED into EX, a tag that is neither pre-hashed nor
    // legacy.
    line[1] = 'X';
    const std::string unknownAlgorithm =
        withLine(signature, 1, base64Encode(std::string(line.begin(), line.end())));

    // Changing the trusted comment fails like changing the data, because the global signature
    // covers the trusted comment. A line without the trusted comment prefix, or a text of only one
    // line, is an encoding fault instead.
    const struct {
        const char* name;
        std::string key;
        std::string signature;
        std::string data;
        std::string message;
    } cases[] = {
        {"another key", s_other->publicKeyBase64(), signature, m_data,
         "The signature was created with a different key than the one provided"},
        {"tampered archive", key, signature, tampered, "The signature verification failed"},
        {"tampered archive, legacy", key, legacy, tampered, "The signature verification failed"},
        {"tampered trusted comment", key, withLine(signature, 2, "trusted comment: something else"),
         m_data, "The signature verification failed"},
        {"no trusted comment prefix", key, withLine(signature, 2, "comment"), m_data,
         "Invalid encoding in minisign data"},
        {"short signature text", key, base64Encode("untrusted comment: x\n"), m_data,
         "Invalid encoding in minisign data"},
        {"signature line not base64", key, withLine(signature, 1, "!!!!"), m_data,
         "Invalid encoding in minisign data"},
        {"unknown algorithm", key, unknownAlgorithm, m_data,
         "This signature algorithm is not supported by this implementation"},
        {"key not minisign", base64Encode("just one line"), signature, m_data,
         "Invalid encoding in minisign data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.key, c.signature, c.data), c.message) << c.name;
    }

    // Outer texts: the decoder's message, and a hint for bytes that are not
    // text.
    EXPECT_NE(failureOf(key, "not base64!", m_data).find("Invalid"), std::string::npos);
    // Dropping the first character leaves a length that is not a multiple of four, which the
    // strict decoder refuses. Only that some message comes back is checked.
    EXPECT_NE(failureOf(key, signature.substr(1), m_data), "");
    // This text is valid base64 but decodes to bytes that are not UTF-8, so the message points at
    // the signature file's contents.
    EXPECT_NE(
        failureOf(key, base64Encode("\xff\xfe\x80"), m_data).find("contents of the signature file"),
        std::string::npos);
}

TEST(Base64Test, DecodesStrictStandardBase64) {
    auto text = [](const char* b64) {
        std::vector<std::uint8_t> bytes = decodeBase64(b64);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text(""), "");
    EXPECT_EQ(text("Zg=="), "f");
    EXPECT_EQ(text("Zm8="), "fo");
    EXPECT_EQ(text("Zm9v"), "foo");
    // '+' and '/' are 62 and 63, so +/+/ packs the bits 111110 111111 111110 111111 into the bytes
    // fb ff bf.
    EXPECT_EQ(text("+/+/"), "\xfb\xff\xbf");
    // These cover missing or excess padding, a newline, padding before data or in mid text, and
    // the URL-safe alphabet. Zh== is refused because its spare bits are not zero: g leaves 0000,
    // but h leaves 0001.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zg==Zg==", "Zh==", "-_-_", "Zm=v"}) {
        EXPECT_THROW(decodeBase64(bad), UpdateError) << bad;
    }
}

}  // namespace
}  // namespace tuffle::update
