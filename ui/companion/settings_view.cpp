/*
 * Implements the settings window. It loads the stored settings record and the last vitals, shows
 * them in a settings card (sliders, check rows, pet chooser) and a status card of gauges, and
 * writes the record back on save. Controls edit m_settings in place; showSettings pushes the
 * record back into the controls with their signals blocked, so display never feeds back into the
 * record. Bridge work (pet listing, install, removal, login entry, vitals events) answers through
 * callbacks, each checking m_closed first. The page's own vertical bar is hidden, and a floating
 * bar mirrors it.
 */
#include "companion/settings_view.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/js_json.h"
#include "bridge/app_events.h"
#include "companion/check_row.h"
#include "companion/companion_page.h"
#include "companion/settings_text.h"
#include "companion/value_slider.h"
#include "companion/vitals_bar.h"
#include "pet/pet_vitals.h"

namespace tuffle {
namespace {

// The floating bar is 6 pixels wide and sits 3 pixels in from the top, right and bottom edges.
constexpr int kScrollBarWidth = 6;
constexpr int kScrollBarInset = 3;

// The speed slider works in tenths: 5 to 20 for 0.5 to 2.
constexpr int kSpeedTenthsMin = 5;
constexpr int kSpeedTenthsMax = 20;

// Both scroll-bar selectors name the floating bar, so the shared rules style it and its handle.
// combobox-popup: 0 makes the chooser open as a list below its box rather than as a menu over it.
const CompanionStyle kStyle{"settings-page",
                            "#settings-card, #status-card",
                            "save-button",
                            "#page-scroll-bar",
                            "#page-scroll-bar",
                            QStringLiteral(R"(
#subtitle, #hint { color: {muted}; }
#heading { color: {text}; }
#row-text, #row-value, #pet-name, #gauge-name { color: {rowText}; }
#gauge-value { color: {accent}; }
#pet-notice { color: {muted}; }
QComboBox {
    border: 1px solid #ddd3e8; border-radius: 9px; padding: 5px 10px; background: #ffffff;
    color: {rowText}; combobox-popup: 0;
}
QComboBox:focus { border-color: {accent}; }
QComboBox QAbstractItemView {
    border: 1px solid #ddd3e8; background: #ffffff; color: {rowText};
    outline: 0px; padding: 3px;
}
QComboBox QAbstractItemView::item { min-height: 26px; padding: 0px 7px; border-radius: 6px; }
QComboBox QAbstractItemView::item:selected { background: #efe8f7; color: {rowText}; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: center right; width: 20px; border: none;
}
QPushButton#add-pet-button, QPushButton#remove-pet-button { min-width: 0px; }
QPushButton#remove-pet-button:disabled { color: #b9aecb; border-color: #ece6f2; }
QSlider { min-height: 16px; max-height: 16px; }
QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: #e4dcee; }
QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: {accent}; }
QSlider::add-page:horizontal { height: 4px; border-radius: 2px; background: #e4dcee; }
QSlider::handle:horizontal {
    width: 16px; height: 16px; margin: -6px 0; border-radius: 8px; background: {accent};
}
QSlider::handle:horizontal:focus { background: #5e3e9c; }
)")};

// The chooser of pets. The style sheet rounds its box; its drop-down part,
// once styled, loses the style's arrow (and unstyled draws a sunken frame
// in the rounded corner), so the arrow is drawn here.
class PetChooser : public QComboBox {
public:
    explicit PetChooser(QWidget* parent) : QComboBox(parent) {
        // Items drawn by the style sheet, not as the style's menu entries.
        setItemDelegate(new QStyledItemDelegate(this));
    }

protected:
    // Paints the styled box first, then a downward triangle on top of it. Its tip sits 16 pixels
    // from the right edge and 3 below the middle, and it is 10 wide and 6 tall, drawn paler when
    // the chooser is disabled.
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? QColor(0x8f, 0x84, 0xa3) : QColor(0xc9, 0xc0, 0xd6));
        const QPointF tip(width() - 16.0, height() / 2.0 + 3);
        painter.drawPolygon(QPolygonF({tip + QPointF(-5, -6), tip + QPointF(5, -6), tip}));
    }
};

}  // namespace

// The order of steps matters. The record and vitals are read in the initialiser list, before the
// page is built. The page exists before showSettings and showVitals fill it. placeScrollBar needs
// m_scrollBar, which is created only after the scroll area, so any earlier call returns at once.
// listPets selects m_shownPet, which buildPetRow set.
SettingsView::SettingsView(ViewContext context)
    : CompanionWindow(config::kSettingsWindow),
      m_bridge(std::move(context.bridge)),
      m_store(context.store),
      m_label(m_bridge->label()),
      m_settings(parseSettings(m_store.get(kSettingsKey).text())),
      m_vitals(vitalsToJson(
          loadVitals(m_store.get(kVitalsKey).text(), m_bridge->scheduler().wallClockMs()))) {
    setObjectName(QStringLiteral("settings-view"));
    styleCompanionView(*this, companionStyleSheet(kStyle));
    m_scroll = addCompanionScrollArea(*this, buildPage());
    // The page's own bar floats over its right margin instead of narrowing it.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName(QStringLiteral("page-scroll-bar"));
    m_scrollBar->setCursor(Qt::ArrowCursor);
    QScrollBar* inner = m_scroll->verticalScrollBar();
    // rangeChanged follows any change of the content or viewport height, so the floating bar
    // copies the new range and then the current position.
    QObject::connect(inner, &QScrollBar::rangeChanged, m_scrollBar, [this, inner](int, int) {
        placeScrollBar();
        m_scrollBar->setValue(inner->value());
    });
    // The two bars drive each other. setValue emits valueChanged only when the value really
    // changes, so the echo stops after one round.
    QObject::connect(inner, &QScrollBar::valueChanged, m_scrollBar, &QScrollBar::setValue);
    QObject::connect(m_scrollBar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);

    showSettings();
    showVitals();
    placeScrollBar();
    showLoginStart();
    listPets(m_shownPet);

    // The subscription is confirmed later. The confirmation keeps its id for closeEvent, or drops
    // it at once if the window has already closed.
    m_bridge->listen(
        events::kPetVitalsChanged, [this](const Json& payload) { onVitals(payload); },
        [this](const Result<Bridge::SubscriptionId>& subscribed) {
            if (!subscribed.ok()) {
                return;
            }
            if (m_closed) {
                // Closed before the subscription was confirmed.
                m_bridge->unlisten(subscribed.value());
                return;
            }
            m_subscription = subscribed.value();
        });
}

SettingsView::~SettingsView() = default;

QWidget* SettingsView::buildPage() {
    // Built top to bottom (arguments would be evaluated in any order).
    QWidget* header = buildHeader();
    QWidget* settingsCard = buildSettingsCard();
    QWidget* statusCard = buildStatusCard();
    return companionPage("settings-page", header, {settingsCard, statusCard}, buildFooter());
}

QWidget* SettingsView::buildHeader() {
    // The subtitle label is made without a parent; companionHeader adopts it.
    return companionHeader(QStringLiteral("T"), QString::fromUtf8(config::kSettingsWindow.title),
                           companionLabel(QStringLiteral("这些设置只保存在当前设备。"), "subtitle",
                                          companionFont(11), nullptr));
}

// Returns the row and hands back the slider and value label through the reference arguments for
// the caller to set up. The row label keeps the text's trailing space, while the accessible name
// is trimmed. A page step and single step of 1 make each key press move one whole scale step or
// one tenth of speed. The event filter sends the wheel to the page instead.
QWidget* SettingsView::sliderRow(const QString& text, ValueSlider*& slider, QLabel*& value) {
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);

    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(companionLabel(text, "row-text", companionFont(12), row));
    line->addStretch(1);
    value = companionLabel(QString(), "row-value", companionFont(12, QFont::Bold), row);
    line->addWidget(value);
    layout->addLayout(line);

    slider = new ValueSlider(row);
    slider->setAccessibleName(text.trimmed());
    slider->setCursor(Qt::ArrowCursor);
    slider->setPageStep(1);
    slider->setSingleStep(1);
    slider->installEventFilter(this);
    layout->addWidget(slider);
    return row;
}

QWidget* SettingsView::buildSettingsCard() {
    QWidget* box = companionCard("settings-card", nullptr);
    auto* layout = box->layout();

    layout->addWidget(sliderRow(QStringLiteral("宠物大小 "), m_sizeSlider, m_sizeValue));
    m_sizeSlider->setObjectName(QStringLiteral("size-slider"));
    // Scale moves in whole steps from 2 to 4.
    m_sizeSlider->setRange(2, 4);
    m_sizeSlider->setShownValue([](int size) { return scaleText(size); });
    // showSettings sets the slider again under a signal blocker, so this handler does not
    // re-enter.
    QObject::connect(m_sizeSlider, &QSlider::valueChanged, this, [this](int value) {
        m_settings.scale = value;
        showSettings();
    });

    layout->addWidget(sliderRow(QStringLiteral("行走速度 "), m_speedSlider, m_speedValue));
    m_speedSlider->setObjectName(QStringLiteral("speed-slider"));
    m_speedSlider->setRange(kSpeedTenthsMin, kSpeedTenthsMax);
    m_speedSlider->setUnit(0.1);
    // 13 tenths shows "1.3×".
    m_speedSlider->setShownValue([](int tenths) { return speedText(tenths / 10.0); });
    QObject::connect(m_speedSlider, &QSlider::valueChanged, this, [this](int tenths) {
        // Division keeps the nearest double to the step's decimal (0.7, 1.3).
        m_settings.speed = tenths / 10.0;
        showSettings();
    });

    m_soundRow = new CheckRow(QStringLiteral("音效"), box);
    m_soundRow->setObjectName(QStringLiteral("sound-row"));
    m_soundRow->setFont(companionFont(12));
    layout->addWidget(m_soundRow);
    // The check rows write straight into the record; nothing is stored until save.
    QObject::connect(m_soundRow, &QAbstractButton::toggled, this,
                     [this](bool checked) { m_settings.soundEnabled = checked; });

    m_onTopRow = new CheckRow(QStringLiteral("始终置顶"), box);
    m_onTopRow->setObjectName(QStringLiteral("always-on-top-row"));
    m_onTopRow->setFont(companionFont(12));
    layout->addWidget(m_onTopRow);
    QObject::connect(m_onTopRow, &QAbstractButton::toggled, this,
                     [this](bool checked) { m_settings.alwaysOnTop = checked; });

    // Not part of the settings record: the system's own login entry is the
    // truth, read when the window opens and written on save.
    m_loginStartRow = new CheckRow(QStringLiteral("开机时启动"), box);
    m_loginStartRow->setObjectName(QStringLiteral("login-start-row"));
    m_loginStartRow->setFont(companionFont(12));
    layout->addWidget(m_loginStartRow);

    layout->addWidget(buildPetRow());
    return box;
}

QWidget* SettingsView::buildPetRow() {
    // m_shownPet is the pet the saved settings show; the chooser's selection can differ from it
    // until save.
    m_shownPet = m_settings.petId();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("pet-row"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);

    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(companionLabel(QStringLiteral("宠物"), "row-text", companionFont(12), row));
    line->addStretch(1);
    m_petName = companionLabel(QString(), "row-value", companionFont(12, QFont::Bold), row);
    m_petName->setObjectName(QStringLiteral("pet-name"));
    line->addWidget(m_petName);
    layout->addLayout(line);

    m_petChooser = new PetChooser(row);
    m_petChooser->setObjectName(QStringLiteral("pet-chooser"));
    m_petChooser->setAccessibleName(QStringLiteral("选择宠物"));
    m_petChooser->setFont(companionFont(12));
    m_petChooser->installEventFilter(this);
    layout->addWidget(m_petChooser);
    // activated fires only for a choice by the user, not for setCurrentIndex in listPets.
    QObject::connect(m_petChooser, &QComboBox::activated, this, [this](int index) {
        m_settings.setPet(m_petChooser->itemData(index).toString().toStdString());
        showPetRow();
    });

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_addPet = new QPushButton(QStringLiteral("添加宠物…"), row);
    m_addPet->setObjectName(QStringLiteral("add-pet-button"));
    m_addPet->setFont(companionFont(12));
    m_addPet->setCursor(Qt::PointingHandCursor);
    m_removePet = new QPushButton(QStringLiteral("移除"), row);
    m_removePet->setObjectName(QStringLiteral("remove-pet-button"));
    m_removePet->setFont(companionFont(12));
    m_removePet->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(m_addPet);
    buttons->addWidget(m_removePet);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    QObject::connect(m_addPet, &QPushButton::clicked, this, [this] { choosePetSource(); });
    QObject::connect(m_removePet, &QPushButton::clicked, this, [this] { removeSelectedPet(); });

    // The notice stays hidden until showPetNotice gives it text; it can be selected so its message
    // can be copied.
    m_petNotice = companionLabel(QString(), "pet-notice", companionFont(11), row);
    m_petNotice->setWordWrap(true);
    m_petNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_petNotice->hide();
    layout->addWidget(m_petNotice);
    return row;
}

// Reloads the installed packs and rebuilds the chooser, built-in entry first at index 0, then each
// pack in listed order. A failed listing leaves only the built-in entry. Signals are blocked
// during the rebuild so the selection set here edits nothing.
void SettingsView::listPets(std::string select) {
    m_bridge->installedPets([this, select = std::move(select)](
                                Result<std::vector<pets::PetManifest>> listed) {
        if (m_closed) {
            return;
        }
        m_pets = listed.ok() ? listed.value() : std::vector<pets::PetManifest>{};
        const QSignalBlocker block(m_petChooser);
        m_petChooser->clear();
        m_petChooser->addItem(
            QStringLiteral("Tuffle（内置）"),
            QString::fromUtf8(pets::kBuiltInId.data(), static_cast<int>(pets::kBuiltInId.size())));
        for (const pets::PetManifest& pet : m_pets) {
            m_petChooser->addItem(QString::fromStdString(pet.name), QString::fromStdString(pet.id));
        }
        // findData gives -1 when `select` is not listed, and max turns that into the built-in
        // entry.
        const int index = m_petChooser->findData(QString::fromStdString(select));
        m_petChooser->setCurrentIndex(std::max(index, 0));
        // The shown pet counts as gone when it is not the built-in one and no entry carries its
        // id. The notice needs a successful listing, so a failed listing never reports the pet
        // missing.
        const bool shownGone = m_shownPet != pets::kBuiltInId &&
                               m_petChooser->findData(QString::fromStdString(m_shownPet)) < 0;
        if (shownGone && listed.ok()) {
            // The pet shows the built-in cat instead (PetController).
            showPetNotice(QStringLiteral("所选的宠物 “%1” 已不在或已损坏，现在显示的是 Tuffle。")
                              .arg(QString::fromStdString(m_shownPet)));
        }
        showPetRow();
    });
}

// The label names the shown pet, or "Tuffle" when no listed pack has its id. Remove is enabled
// only for an installed pack (index above 0) that is not the shown one. Selecting the shown pack
// disables it and sets the explaining tooltip; any other selection clears the tooltip.
void SettingsView::showPetRow() {
    QString shown = QStringLiteral("Tuffle");
    for (const pets::PetManifest& pet : m_pets) {
        if (pet.id == m_shownPet) {
            shown = QString::fromStdString(pet.name);
        }
    }
    m_petName->setText(shown);
    const std::string selected = m_petChooser->currentData().toString().toStdString();
    m_removePet->setEnabled(m_petChooser->currentIndex() > 0 && selected != m_shownPet);
    m_removePet->setToolTip(selected == m_shownPet && m_petChooser->currentIndex() > 0
                                ? QStringLiteral("正在显示的宠物不能移除：先换成别的宠物并保存。")
                                : QString());
}

void SettingsView::showPetNotice(const QString& text) {
    // Empty text also hides the notice.
    m_petNotice->setText(text);
    m_petNotice->setVisible(!text.isEmpty());
}

QString SettingsView::petNotice() const {
    return m_petNotice->isHidden() ? QString() : m_petNotice->text();
}

// The menu and the file dialog delete themselves when closed. The dialog opens without blocking
// through open(), and a chosen path goes to addPet. `ask` captures only `this` and is copied into
// each action's handler. The menu pops up at the add button's bottom-left corner.
void SettingsView::choosePetSource() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(companionFont(12));
    QAction* archive = menu->addAction(QStringLiteral("从压缩包（.zip、.tar.gz）…"));
    QAction* folder = menu->addAction(QStringLiteral("从文件夹…"));
    const auto ask = [this](bool folderWanted) {
        auto* dialog = new QFileDialog(this, QStringLiteral("添加宠物"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setDirectory(QDir::home());
        if (folderWanted) {
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
        } else {
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setNameFilter(QStringLiteral("宠物压缩包 (*.zip *.tar.gz *.tgz)"));
        }
        QObject::connect(dialog, &QFileDialog::fileSelected, this,
                         [this](const QString& path) { addPet(path); });
        dialog->open();
    };
    QObject::connect(archive, &QAction::triggered, this, [ask] { ask(false); });
    QObject::connect(folder, &QAction::triggered, this, [ask] { ask(true); });
    menu->popup(m_addPet->mapToGlobal(QPoint(0, m_addPet->height())));
}

void SettingsView::addPet(const QString& source) {
    // The add button stays disabled until the bridge answers, so this window starts at most one
    // install at a time.
    showPetNotice(QStringLiteral("正在添加…"));
    m_addPet->setEnabled(false);
    m_bridge->installPet(source.toStdString(), [this](Result<pets::PetManifest> installed) {
        if (m_closed) {
            return;
        }
        m_addPet->setEnabled(true);
        if (!installed.ok()) {
            // A refused pack shows the bridge's own message; any other failure shows a general
            // one.
            showPetNotice(installed.code() == ErrorCode::PetPackRefused
                              ? QString::fromStdString(installed.error())
                              : QStringLiteral("添加宠物失败"));
            return;
        }
        // Added and chosen; the pet shows it once the settings are saved.
        m_settings.setPet(installed.value().id);
        showPetNotice(QStringLiteral("已添加 “%1”，保存设置后显示。")
                          .arg(QString::fromStdString(installed.value().name)));
        // Reloads the list with the new pack selected; it is only shown once save stores the
        // record.
        listPets(installed.value().id);
    });
}

void SettingsView::removeSelectedPet() {
    // The name is read now, before the callback rebuilds the list.
    const std::string id = m_petChooser->currentData().toString().toStdString();
    const QString name = m_petChooser->currentText();
    // Same test as the remove button's enabled state, so an index of 0 or the shown pet does
    // nothing.
    if (m_petChooser->currentIndex() <= 0 || id == m_shownPet) {
        return;
    }
    m_bridge->removePet(id, [this, name](VoidResult removed) {
        if (m_closed) {
            return;
        }
        showPetNotice(removed.ok() ? QStringLiteral("已移除 “%1”。").arg(name)
                      : removed.code() == ErrorCode::PetPackRefused
                          ? QString::fromStdString(removed.error())
                          : QStringLiteral("移除宠物失败"));
        // Whatever the outcome, the record's pet goes back to the shown pet and the list is
        // reloaded with it selected.
        m_settings.setPet(m_shownPet);
        listPets(m_shownPet);
    });
}

QWidget* SettingsView::buildStatusCard() {
    QWidget* box = companionCard("status-card", nullptr);
    auto* layout = box->layout();
    layout->addWidget(
        companionLabel(QStringLiteral("宠物状态"), "heading", companionFont(14, QFont::Bold), box));

    struct Gauge {
        const char* member;
        QString name;
    };
    const Gauge gauges[] = {{"mood", QStringLiteral("心情")},
                            {"energy", QStringLiteral("精力")},
                            {"satiety", QStringLiteral("饱食度")},
                            {"intimacy", QStringLiteral("亲密度")}};
    // The loop runs to m_gauges.size() and indexes `gauges`, so the table needs at least that many
    // entries. Rows are named "gauge-" plus the member, such as "gauge-mood".
    for (std::size_t i = 0; i < m_gauges.size(); ++i) {
        auto* row = new VitalsRow(gauges[i].name, box);
        row->setObjectName(QStringLiteral("gauge-") + QString::fromLatin1(gauges[i].member));
        layout->addWidget(row);
        m_gauges[i] = GaugeRow{gauges[i].member, row};
    }

    QLabel* hint = companionLabel(QString(), "hint", companionFont(11), box);
    // Lines 1.6 times the 11-pixel text apart.
    hint->setTextFormat(Qt::RichText);
    hint->setText(
        QStringLiteral("<div style=\"line-height:17.6px\">"
                       "在宠物身上左右往返移动鼠标，可以抚摸它。</div>"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    return box;
}

// The buttons sit right-aligned in the order update, cancel, save. Save is the filled main button
// that kStyle's primaryButton names, and it is also the Enter default; Escape does what cancel
// does.
QWidget* SettingsView::buildFooter() {
    QWidget* footer = companionFooter();
    const auto button = [footer](const QString& text, const char* name) {
        return addFooterButton(footer, text, name);
    };
    QPushButton* update = button(QStringLiteral("检查更新"), "update-button");
    QPushButton* cancel = button(QStringLiteral("取消"), "cancel-button");
    QPushButton* save = addFooterButton(footer, QStringLiteral("保存设置"), "save-button", true);
    QObject::connect(update, &QPushButton::clicked, this, [this] { checkForUpdates(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { this->cancel(); });
    QObject::connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    setDefaultButton(save);
    setEscapeAction([this] { this->cancel(); });
    return footer;
}

void SettingsView::showSettings() {
    // The labels show the record's exact values, while the sliders show the nearest step within
    // their range. Speed 1.25 reads "1.3×", and the slider gets roundHalfUp(12.5) = 13 tenths. A
    // stored scale of 5 puts the slider at 4 while the label still reads "5×".
    m_sizeValue->setText(scaleText(m_settings.scale));
    m_speedValue->setText(speedText(m_settings.speed));
    // The controls show the nearest step; the record keeps what it holds
    // until the user moves them.
    const QSignalBlocker sizeBlock(m_sizeSlider);
    const QSignalBlocker speedBlock(m_speedSlider);
    const QSignalBlocker soundBlock(m_soundRow);
    const QSignalBlocker onTopBlock(m_onTopRow);
    m_sizeSlider->setValue(static_cast<int>(std::clamp(roundHalfUp(m_settings.scale), 2.0, 4.0)));
    m_speedSlider->setValue(static_cast<int>(std::clamp(
        roundHalfUp(m_settings.speed * 10), double{kSpeedTenthsMin}, double{kSpeedTenthsMax})));
    m_soundRow->setChecked(m_settings.soundEnabled);
    m_onTopRow->setChecked(m_settings.alwaysOnTop);
}

void SettingsView::showVitals() {
    for (const GaugeRow& gauge : m_gauges) {
        // Each row gets its label and bar share from the current vitals record.
        gauge.row->show(gaugeText(m_vitals, gauge.member), gaugeFill(m_vitals, gauge.member));
    }
}

void SettingsView::onVitals(const Json& payload) {
    if (m_closed) {
        return;
    }
    // The payload replaces the whole record; members missing from it show a dash and an empty bar.
    m_vitals = payload;
    showVitals();
}

void SettingsView::showLoginStart() {
    // Reads the system's login entry through the bridge; on failure the row keeps its current
    // state.
    m_bridge->loginStartEnabled([this](Result<bool> enabled) {
        if (enabled.ok()) {
            const QSignalBlocker block(m_loginStartRow);
            m_loginStartRow->setChecked(enabled.value());
        }
    });
}

void SettingsView::save() {
    // The login entry is written whatever becomes of the record, and the
    // record whatever becomes of the entry; a failed write shows the
    // entry's real state again.
    m_bridge->setLoginStart(m_loginStartRow->isChecked(), [this](VoidResult written) {
        if (!written.ok()) {
            showLoginStart();
        }
    });
    const Json record = settingsToJson(m_settings);
    // If the record cannot be stored, nothing is sent and the shown pet stays as it was.
    if (!m_store.set(kSettingsKey, writeJsJson(record))) {
        return;
    }
    // Sends the stored record to the main window, the same record that was just written.
    m_bridge->emitTo(config::kMainWindow.label, events::kSettingsChanged, record);
    // The pet shows the chosen pack from now on (or the cat, if it is gone).
    if (m_settings.petId() != m_shownPet) {
        m_shownPet = m_settings.petId();
        showPetNotice(QString());
        showPetRow();
    }
}

void SettingsView::cancel() {
    // Closes through the bridge by the window's own label; edits that were not saved are lost with
    // the window.
    m_bridge->close(m_label);
}

void SettingsView::checkForUpdates() {
    openOrFocus(*m_bridge, config::kUpdateWindow.label);
}

void SettingsView::closeEvent(QCloseEvent* event) {
    // Set first, so bridge callbacks that arrive later return at once. An unconfirmed subscription
    // is dropped by its own confirmation callback.
    m_closed = true;
    if (m_subscription) {
        m_bridge->unlisten(*m_subscription);
        m_subscription.reset();
    }
    CompanionWindow::closeEvent(event);
}

void SettingsView::resizeEvent(QResizeEvent* event) {
    CompanionWindow::resizeEvent(event);
    // A new window size moves the floating bar and changes its length.
    placeScrollBar();
}

// Copies range and steps from the hidden inner bar and places the floating bar along the right
// edge. A 500-pixel-high window gives a bar 494 high at x = width - 9. The bar is visible only
// when there is something to scroll. raise keeps it above the scroll area, which was created first
// and would otherwise cover it.
void SettingsView::placeScrollBar() {
    if (m_scrollBar == nullptr) {
        return;
    }
    const QScrollBar* inner = m_scroll->verticalScrollBar();
    m_scrollBar->setRange(inner->minimum(), inner->maximum());
    m_scrollBar->setPageStep(inner->pageStep());
    m_scrollBar->setSingleStep(inner->singleStep());
    m_scrollBar->setGeometry(width() - kScrollBarWidth - kScrollBarInset, kScrollBarInset,
                             kScrollBarWidth, height() - 2 * kScrollBarInset);
    m_scrollBar->setVisible(inner->maximum() > inner->minimum());
    m_scrollBar->raise();
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    // The wheel scrolls the page, even over a slider; it never edits a value.
    if (event->type() == QEvent::Wheel &&
        (watched == m_sizeSlider || watched == m_speedSlider || watched == m_petChooser)) {
        // Sending the wheel event to the page's bar scrolls the page; returning true keeps the
        // control from changing its value.
        QCoreApplication::sendEvent(m_scroll->verticalScrollBar(), event);
        return true;
    }
    return CompanionWindow::eventFilter(watched, event);
}

// The window is returned to the caller, which owns it.
std::unique_ptr<QWidget> makeSettingsView(ViewContext context) {
    return std::make_unique<SettingsView>(std::move(context));
}

}  // namespace tuffle
