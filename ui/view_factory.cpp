/*
 * Builds the view factory. Each window's address goes through chooseView: settings and update
 * addresses get their companion views, and every other address gets a PetWindow.
 */
#include "view_factory.h"

#include "companion_window.h"
#include "pet_window.h"
#include "settings_view.h"
#include "update_view.h"
#include "view_router.h"

namespace tuffle {

ViewFactory makeViewFactory() {
    return [](ViewContext context) -> std::unique_ptr<QWidget> {
        switch (chooseView(context.address)) {
            case ViewKind::Settings:
                return makeSettingsView(std::move(context));
            case ViewKind::Update:
                return makeUpdateView(std::move(context));
            case ViewKind::Pet:
                break;
        }
        return std::make_unique<PetWindow>(std::move(context));
    };
}

}  // namespace tuffle
