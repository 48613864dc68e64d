/*
 * Checks how serveContent maps a request address onto a table of Brotli-compressed or stored
 * files. The fixture packs a page shell, a stylesheet and a picture with the real encoder and
 * lists them under paths. The tests then ask for addresses with queries, fragments, trailing
 * slashes, missing extensions and percent-escapes. Any lookup that finds nothing usable falls back
 * to the shell, and only a table without a shell gives status 500. The helpers for content types,
 * percent-decoding and decompression are tested on their own below.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/content_server.h"

namespace tuffle {
namespace {

// Compresses at quality 5 into a buffer sized by the encoder's worst-case bound plus slack, then
// shrinks it to the length the encoder wrote back through size.
std::vector<unsigned char> pack(std::string_view data) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

// The length is given explicitly because the bytes include zeros, which would end a string built
// from the literal alone.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kShell = "<!doctype html><div id=\"root\"></div>";

class ContentServerTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the four buffers exist before the entries that
    // name them, and the table is built from the entries last.
    ContentServerTest()
        : m_shell(pack(kShell)),
          m_css(pack("body{margin:0}")),
          m_frame(pack(kPng)),
          m_broken{1, 2, 3},
          m_entries{
              {"/index.html", m_shell},
              {"/assets/index-C-Ow3kmP.css", m_css},
              {"/pets/tuffle/frames/idle/tuffle_pixel_idle_00.png", m_frame},
              {"/docs/guide.html", m_css},
              {"/broken.css", m_broken},
              {"/名字.png", m_frame},
          },
          m_table(m_entries) {}

    std::vector<unsigned char> m_shell, m_css, m_frame, m_broken;
    std::vector<ContentEntry> m_entries;
    ContentTable m_table;
};

TEST_F(ContentServerTest, ServesAddressesByTheLookupOrder) {
    struct Case {
        const char* address;
        const char* type;
        std::string body;
    };
    // Query and fragment are dropped and a trailing slash is ignored. An address without an
    // extension finds the same path plus .html, served here as text/html carrying the stylesheet
    // bytes. An empty or root address means /index.html.
    const Case cases[] = {
        {"/", "text/html", kShell},
        {"", "text/html", kShell},
        {"/?view=settings", "text/html", kShell},
        {"/index.html#top", "text/html", kShell},
        {"/pets/tuffle/frames/idle/tuffle_pixel_idle_00.png", "image/png", kPng},
        // A missing frame falls back to the page shell, not an error.
        {"/pets/tuffle/frames/idle/tuffle_pixel_idle_08.png", "text/html", kShell},
        {"/assets/index-C-Ow3kmP.css?v=2", "text/css", "body{margin:0}"},
        {"/assets/index-C-Ow3kmP.css/", "text/css", "body{margin:0}"},
        {"/docs/guide", "text/html", "body{margin:0}"},
        {"/%E5%90%8D%E5%AD%97.png", "image/png", kPng},
        // A file that does not decompress counts as missing.
        {"/broken.css", "text/html", kShell},
        {"/%FF%FE", "text/html", kShell},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const ContentResponse response = serveContent(m_table, c.address);
        // Fallbacks to the shell still answer 200.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.contentType, c.type);
        EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.body);
    }
}

TEST_F(ContentServerTest, AStoredFileIsReadInPlaceAndServedAsItIs) {
    // An entry whose third field is false is kept uncompressed, and stored hands back a view of
    // these very bytes.
    const std::vector<unsigned char> face{'O', 'T', 'T', 'O', 0, 1};
    const std::vector<ContentEntry> entries{{"/fonts/face.otf", face, false},
                                            {"/index.html", m_shell}};
    const ContentTable table(entries);
    const auto stored = table.stored("/fonts/face.otf");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->data(), face.data());  // no copy
    EXPECT_EQ(table.read("/fonts/face.otf"), std::vector<std::uint8_t>(face.begin(), face.end()));
    EXPECT_EQ(serveContent(table, "/fonts/face.otf").body.size(), face.size());
    // A compressed or missing file has no bytes to read in place.
    EXPECT_FALSE(table.stored("/index.html").has_value());
    EXPECT_FALSE(table.stored("/fonts/none.otf").has_value());
}

TEST_F(ContentServerTest, AnswersStatus500WhenNothingCanBeServed) {
    const std::vector<ContentEntry> none;
    // With no /index.html there is nothing to fall back to.
    const ContentResponse response = serveContent(ContentTable(none), "/");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.contentType, "text/plain");
    EXPECT_FALSE(response.body.empty());
}

TEST(ContentTypes, FromExtensionAndSignature) {
    EXPECT_EQ(contentTypeFromExtension("/a/b.mjs"), "text/javascript");
    EXPECT_EQ(contentTypeFromExtension("/a.styl"), "text/css");
    EXPECT_EQ(contentTypeFromExtension("/a.ico"), "image/vnd.microsoft.icon");
    // An unknown extension, or none at all, defaults to text/html.
    EXPECT_EQ(contentTypeFromExtension("/a.weird"), "text/html");
    EXPECT_EQ(contentTypeFromExtension("/noext"), "text/html");
    const std::uint8_t ico[] = {0, 0, 1, 0, 5, 0};
    EXPECT_EQ(contentTypeFromSignature(ico), "image/vnd.microsoft.icon");
    const std::uint8_t text[] = {'h', 'i'};
    // An empty string means no signature was recognized.
    EXPECT_EQ(contentTypeFromSignature(text), "");
}

TEST(PercentDecode, ReplacesInvalidUtf8) {
    EXPECT_EQ(percentDecodeLossy("a%20b"), "a b");
    EXPECT_EQ(percentDecodeLossy("%E5%90%8D"), "名");
    EXPECT_EQ(percentDecodeLossy("%FFx"), "\xEF\xBF\xBDx");
    // A cut-off sequence gives one replacement character per byte, and a percent sign without two
    // hex digits is kept as written.
    EXPECT_EQ(percentDecodeLossy("%E5%90"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(percentDecodeLossy("100%"), "100%");
    EXPECT_EQ(percentDecodeLossy("%zz"), "%zz");
}

TEST(BrotliDecompress, RejectsMalformedAndTruncatedStreams) {
    const auto good = pack("hello hello hello");
    EXPECT_TRUE(brotliDecompress(good).has_value());
    const std::vector<unsigned char> truncated(good.begin(), good.end() - 2);
    EXPECT_FALSE(brotliDecompress(truncated).has_value());
    std::vector<unsigned char> trailing = good;
    trailing.push_back(0);
    // Bytes after a complete stream make it invalid, just as a missing end does.
    EXPECT_FALSE(brotliDecompress(trailing).has_value());
}

}  // namespace
}  // namespace tuffle
