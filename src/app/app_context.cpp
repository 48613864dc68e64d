#include "app/app_context.h"

#include "base/qt/png_image.h"
#include "config/app_config.h"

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
    if (icon.isNull() || icon.size() != QSize(256, 256)) {
        throw ContextError("the default window icon is not a 256 by 256 PNG picture");
    }
    AppContext context;
    context.content = &content;
    context.defaultIcon = icon.convertToFormat(QImage::Format_RGBA8888);
    return context;
}

}  // namespace tuffle
