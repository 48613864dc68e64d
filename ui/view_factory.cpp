#include "view_factory.h"

#include "companion_window.h"
#include "pet_window.h"
#include "view_router.h"

namespace tuffle {

ViewFactory makeViewFactory() {
    return [](std::string_view, std::string_view address,
              AppHost& host) -> std::unique_ptr<QWidget> {
        switch (chooseView(address)) {
            case ViewKind::Settings:
                return makeSettingsView();
            case ViewKind::Update:
                return makeUpdateView();
            case ViewKind::Pet:
                break;
        }
        return std::make_unique<PetWindow>(host.scheduler(), *host.context().content);
    };
}

}  // namespace tuffle
