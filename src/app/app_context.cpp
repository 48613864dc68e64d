/*
 * Checks the embedded content before anything relies on it and packs the parts that stay fixed
 * into an AppContext. Each missing or broken part throws ContextError, so a bad build fails at
 * start rather than later.
 */
#include "app/app_context.h"

#include "base/qt/png_image.h"
#include "config/app_config.h"
#include "pets/pet_pack.h"

namespace tuffle {

AppContext buildAppContext(const ContentTable& content) {
    if (!content.contains("/index.html")) {
        throw ContextError("the embedded content has no page shell");
    }
    const auto iconBytes = content.read(config::kDefaultIconPath);
    if (!iconBytes) {
        throw ContextError("the default window icon is missing");
    }
    const QImage icon = decodePng(iconBytes->data(), iconBytes->size());
    // A null image means the bytes did not decode; the size test also rejects a valid picture of
    // any other size, such as 128 by 128.
    if (icon.isNull() || icon.size() != QSize(256, 256)) {
        throw ContextError("the default window icon is not a 256 by 256 PNG picture");
    }
    // The built-in cat is a pet pack: a build whose pet.json does not read
    // would leave the pet without pictures.
    const auto pet = content.read("/pets/tuffle/pet.json");
    if (!pet || !pets::parseManifest(
                     std::string_view(reinterpret_cast<const char*>(pet->data()), pet->size()))
                     .ok()) {
        throw ContextError("the built-in pet's pet.json is missing or does not read");
    }
    AppContext context;
    // Only the address is kept, so the caller's table must outlive the returned context.
    context.content = &content;
    // Converted once here, so every reader of defaultIcon gets 8-bit RGBA whatever format the PNG
    // itself used.
    context.defaultIcon = icon.convertToFormat(QImage::Format_RGBA8888);
    return context;
}

}  // namespace tuffle
