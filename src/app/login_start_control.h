#pragma once

#include "bridge/services.h"
#include "platform/login_start.h"

namespace tuffle {

// Offers the system's login start entry for this program to the views.
class LoginStartControl final : public LoginStartService {
public:
    explicit LoginStartControl(platform::LoginStart entry) : m_entry(std::move(entry)) {}

    bool loginStartEnabled() const override { return m_entry.enabled(); }
    bool setLoginStart(bool on) override { return m_entry.setEnabled(on); }
    // At start: an entry that names a program moved or replaced since is
    // brought up to date.
    bool refresh() { return m_entry.refresh(); }

private:
    platform::LoginStart m_entry;
};

}  // namespace tuffle
