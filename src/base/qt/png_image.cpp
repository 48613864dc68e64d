/*
 * Reads the bytes as PNG only, with format detection off so that no other image plugin looks at
 * them; a null image on failure.
 */
#include "base/qt/png_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace tuffle {

QImage decodePng(const std::uint8_t* data, std::size_t size) {
    // No copy is made, so `data` must stay valid until read() returns.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace tuffle
