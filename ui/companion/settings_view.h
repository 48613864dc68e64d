#pragma once

#include <QWidget>

#include <array>
#include <memory>
#include <optional>

#include "bridge/bridge.h"
#include "bridge/view_factory.h"
#include "companion/companion_window.h"
#include "pet/pet_settings.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;

namespace tuffle {

class CheckRow;
class ValueSlider;
class VitalsRow;

// The settings window's view. It edits a copy of the stored settings record
// (size, walking speed, sound, always on top) and stores and sends it only
// on "保存设置"; it shows the pet's four vitals, loaded from the store when it
// opens and replaced whole by each `pet-vitals-changed` event; and it opens
// or raises the update window. The page scrolls when it is taller than the
// window.
class SettingsView final : public CompanionWindow {
public:
    explicit SettingsView(ViewContext context);
    ~SettingsView() override;

    // The record as edited so far.
    const PetSettings& settings() const { return m_settings; }
    // The vitals as last received (or loaded), unchecked.
    const Json& vitals() const { return m_vitals; }
    // Whether the view holds its subscription to the pet's vitals.
    bool subscribed() const { return m_subscription.has_value(); }

    // Stores the record and then sends it to the pet window; a failed store
    // write stops there.
    void save();
    // Asks the host to close this window; unsaved edits are dropped.
    void cancel();
    // Shows and focuses the update window, or opens it.
    void checkForUpdates();

    // Installs the pet pack in a folder or a .zip / .tar.gz archive and
    // chooses it (shown once the settings are saved); a refusal is shown in
    // the pet row's notice line.
    void addPet(const QString& source);
    // Removes the pack chosen in the pet row (never the built-in cat, nor
    // the pet shown now).
    void removeSelectedPet();
    // The pet row's one-line notice ("" when none).
    QString petNotice() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct GaugeRow {
        const char* member;
        VitalsRow* row;
    };

    QWidget* buildPage();
    QWidget* buildHeader();
    QWidget* buildSettingsCard();
    QWidget* buildStatusCard();
    QWidget* buildFooter();
    QWidget* sliderRow(const QString& text, ValueSlider*& slider, QLabel*& value);

    void showSettings();
    void showVitals();
    void showLoginStart();
    QWidget* buildPetRow();
    // Asks for the installed packs and fills the chooser, selecting `select`.
    void listPets(std::string select);
    void showPetRow();
    void showPetNotice(const QString& text);
    void choosePetSource();
    void onVitals(const Json& payload);
    void placeScrollBar();

    std::unique_ptr<Bridge> m_bridge;
    KeyValueStore& m_store;
    std::string m_label;
    PetSettings m_settings;
    Json m_vitals;
    std::optional<Bridge::SubscriptionId> m_subscription;
    bool m_closed = false;

    QScrollArea* m_scroll = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    ValueSlider* m_sizeSlider = nullptr;
    ValueSlider* m_speedSlider = nullptr;
    QLabel* m_sizeValue = nullptr;
    QLabel* m_speedValue = nullptr;
    CheckRow* m_soundRow = nullptr;
    CheckRow* m_onTopRow = nullptr;
    CheckRow* m_loginStartRow = nullptr;
    std::array<GaugeRow, 4> m_gauges{};

    // The pet row: the pet shown now, the chooser of installed packs, add
    // and remove, and a notice line.
    std::vector<pets::PetManifest> m_pets;  // installed, as last listed
    std::string m_shownPet;                 // the stored choice, as the pet shows it
    QLabel* m_petName = nullptr;
    QComboBox* m_petChooser = nullptr;
    QPushButton* m_addPet = nullptr;
    QPushButton* m_removePet = nullptr;
    QLabel* m_petNotice = nullptr;
};

// The view of the window labelled `settings`.
std::unique_ptr<QWidget> makeSettingsView(ViewContext context);

}  // namespace tuffle
