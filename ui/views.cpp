/*
 * Creates each window's widget. chooseView reads the address: settings and update addresses get
 * the companion views from their factories, and any other address gets a PetWindow built from the
 * same context.
 */
#include "views.h"

#include "companion/companion_window.h"
#include "companion/settings_view.h"
#include "companion/update_view.h"
#include "pet/qt/pet_window.h"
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
