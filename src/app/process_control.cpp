#include "app/process_service.h"

#include "app/app_host.h"

namespace tuffle {

void ProcessService::exit(int status) {
    if (m_host != nullptr) {
        m_host->exit(status);
    }
}

void ProcessService::restart() {
    m_restart = true;
    exit(0);
}

}  // namespace tuffle
