/*
 * Builds the settings window on a fake host with an in-memory store and a listener on the pet
 * window's bridge, then drives its controls and checks what is shown, stored and sent. Each open()
 * replaces the view and runs the scheduler, so a test can reopen to see what a new window reads
 * from the store. The listener records each settings-changed payload with the stored settings text
 * at arrival, which proves the record is stored before it is sent. Vitals arrive as
 * pet-vitals-changed events from the pet bridge; the login entry and the pet packs go through the
 * host's fakes.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include <vector>

#include "base/js_json.h"
#include "companion/check_row.h"
#include "companion/settings_view.h"
#include "companion/vitals_bar.h"
#include "pet/pet_settings.h"
#include "pet/pet_vitals.h"
#include "support/fake_host.h"
#include "support/memory_key_value_store.h"
#include "support/qt/keyboard_and_readers.h"

namespace tuffle {
namespace {

// One settings window on the fake host, with the pet window `main` open and
// listening for what the view sends it.
class SettingsViewTest : public ::testing::Test {
    // First, so that it outlives every widget of the test.

protected:
    // The settings window is placed at 360×620, the size the view is expected to take.
    SettingsViewTest() {
        host.desktop.screenList = {test::FakeDesktop::display(1920, 1080)};
        host.desktop.addWindow("main", {400, 500, 220, 220});
        host.desktop.addWindow("settings", {780, 230, 360, 620});
        m_main->listen("settings-changed", [this](const Json& payload) {
            // What was stored when the event arrived.
            received.push_back({payload, store.get(kSettingsKey).text().value_or("")});
        });
    }

    SettingsView& open() {
        // Assigning a new view destroys the previous one first. Running pending work lets start-up
        // requests such as the event subscription complete before the test looks.
        view = std::make_unique<SettingsView>(ViewContext{
            "settings", "/?view=settings", host.bridgeFor("settings"), store, m_content});
        host.scheduler.runPending();
        return *view;
    }

    template <class T>
    T* child(const char* name) {
        // The small widgets have no meta-object of their own, so look them up
        // by name and check the type by hand.
        T* found = dynamic_cast<T*>(view->findChild<QWidget*>(QString::fromLatin1(name)));
        // A missing or wrongly typed child fails the test under its name but still returns null to
        // the caller.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) { return child<QLabel>(name)->text(); }
    void click(const char* button) {
        child<QPushButton>(button)->click();
        host.scheduler.runPending();
    }
    // The four gauges' texts and bar fills, in their order on the page.
    std::vector<QString> gaugeTexts() {
        std::vector<QString> texts;
        for (const char* row : {"gauge-mood", "gauge-energy", "gauge-satiety", "gauge-intimacy"}) {
            // Every row names its value label gauge-value, so each label is searched for inside
            // its own row.
            texts.push_back(
                child<QWidget>(row)->findChild<QLabel*>(QStringLiteral("gauge-value"))->text());
        }
        return texts;
    }
    double fill(const char* row) {
        auto* bar = dynamic_cast<VitalsBar*>(
            child<QWidget>(row)->findChild<QWidget*>(QStringLiteral("gauge-bar")));
        EXPECT_NE(bar, nullptr) << row;
        // -1 lies outside every fill's 0 to 1 range, so a missing bar cannot pass a fill check.
        return bar == nullptr ? -1 : bar->fill();
    }
    void sendVitals(const Json& payload) {
        m_main->emitTo("settings", "pet-vitals-changed", payload);
        host.scheduler.runPending();
    }

    struct Received {
        Json payload;
        std::string storedThen;
    };

    test::FakeHost host;
    test::MemoryKeyValueStore store;
    std::vector<Received> received;
    std::unique_ptr<SettingsView> view;

private:
    ContentTable m_content{std::span<const ContentEntry>{}};
    // Members initialize in declaration order, so host already exists when this bridge is made.
    std::unique_ptr<Bridge> m_main = host.bridgeFor("main");
};

TEST_F(SettingsViewTest, IsTheFixedSettingsWindow) {
    open();
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Tuffle 设置"));
    EXPECT_EQ(view->size(), QSize(360, 620));
    // Equal minimum and maximum sizes keep the window from being resized.
    EXPECT_EQ(view->minimumSize(), view->maximumSize());
    EXPECT_FALSE(view->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(view->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(text("title"), QStringLiteral("Tuffle 设置"));
    EXPECT_EQ(text("subtitle"), QStringLiteral("这些设置只保存在当前设备。"));
    EXPECT_EQ(text("badge"), QStringLiteral("T"));
    EXPECT_EQ(text("heading"), QStringLiteral("宠物状态"));
    EXPECT_EQ(child<CheckRow>("sound-row")->text(), QStringLiteral("音效"));
    EXPECT_EQ(child<CheckRow>("always-on-top-row")->text(), QStringLiteral("始终置顶"));
    EXPECT_EQ(child<CheckRow>("login-start-row")->text(), QStringLiteral("开机时启动"));
    // The new row sits directly under "始终置顶", spaced as the rows above.
    auto* sound = child<CheckRow>("sound-row");
    auto* onTop = child<CheckRow>("always-on-top-row");
    auto* login = child<CheckRow>("login-start-row");
    // Showing lays out the page, so the geometry checks compare real positions.
    view->show();
    EXPECT_EQ(login->parentWidget(), onTop->parentWidget());
    EXPECT_EQ(login->geometry().left(), onTop->geometry().left());
    EXPECT_EQ(login->size(), onTop->size());
    // The step from sound to on-top equals the step from on-top to login, so the login row keeps
    // the same spacing.
    EXPECT_EQ(login->y() - onTop->y(), onTop->y() - sound->y());
    EXPECT_EQ(child<QPushButton>("update-button")->text(), QStringLiteral("检查更新"));
    EXPECT_EQ(child<QPushButton>("cancel-button")->text(), QStringLiteral("取消"));
    EXPECT_EQ(child<QPushButton>("save-button")->text(), QStringLiteral("保存设置"));
}

TEST_F(SettingsViewTest, ScreenReadersAndTheKeyboardReachEveryControlInOrder) {
    using test::ReaderView;
    using R = QAccessible::Role;
    open();
    EXPECT_EQ(test::readerView(view.get()),
              (ReaderView{R::Window, QStringLiteral("Tuffle 设置"), QString()}));
    test::activate(*view);

    // The first control has the focus; Tab visits every control once, in
    // the page's order, and comes back round.
    const std::vector<ReaderView> stops{
        {R::Slider, QStringLiteral("宠物大小"), QStringLiteral("3×")},
        {R::Slider, QStringLiteral("行走速度"), QStringLiteral("1.0×")},
        {R::CheckBox, QStringLiteral("音效"), QString()},
        {R::CheckBox, QStringLiteral("始终置顶"), QString()},
        {R::CheckBox, QStringLiteral("开机时启动"), QString()},
        // Qt names a combo box by its current text on Unix.
        {R::ComboBox, QStringLiteral("Tuffle（内置）"), QStringLiteral("Tuffle（内置）")},
        {R::Button, QStringLiteral("添加宠物…"), QString()},
        {R::Button, QStringLiteral("检查更新"), QString()},
        {R::Button, QStringLiteral("取消"), QString()},
        {R::Button, QStringLiteral("保存设置"), QString()},
        {R::Slider, QStringLiteral("宠物大小"), QStringLiteral("3×")},
    };
    std::vector<ReaderView> visited;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        ReaderView seen = test::readerView(focused);
        if (seen.role == R::CheckBox) {
            seen.value.clear();  // the checked state is read, not a value
        }
        visited.push_back(seen);
        test::pressKey(Qt::Key_Tab);
    }
    EXPECT_EQ(visited, stops);

    // Values as the page writes them, and as numbers in the same unit.
    auto* speed = child<QSlider>("speed-slider");
    speed->setFocus();
    // The speed slider starts at 10, read 1.0×. Two steps right make 12, read 1.2×, and its range
    // reads 0.5 to 2.0, so one slider unit is a tenth of the speed.
    test::pressKey(Qt::Key_Right);
    test::pressKey(Qt::Key_Right);
    QAccessibleInterface* speedReader = QAccessible::queryAccessibleInterface(speed);
    EXPECT_EQ(speedReader->text(QAccessible::Value), QStringLiteral("1.2×"));
    EXPECT_DOUBLE_EQ(speedReader->valueInterface()->currentValue().toDouble(), 1.2);
    EXPECT_DOUBLE_EQ(speedReader->valueInterface()->minimumValue().toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(speedReader->valueInterface()->maximumValue().toDouble(), 2.0);

    // Each vital is one progress bar with its name and value; the badge
    // letter is decoration.
    sendVitals(
        Json::parse(R"({"mood":76.4,"energy":50,"satiety":9.5,"intimacy":100,"updatedAt":1})"));
    // Satiety 9.5 reads 10 because a half rounds up.
    const std::vector<std::pair<const char*, ReaderView>> vitals{
        {"gauge-mood", {R::ProgressBar, QStringLiteral("心情"), QStringLiteral("76")}},
        {"gauge-energy", {R::ProgressBar, QStringLiteral("精力"), QStringLiteral("50")}},
        {"gauge-satiety", {R::ProgressBar, QStringLiteral("饱食度"), QStringLiteral("10")}},
        {"gauge-intimacy", {R::ProgressBar, QStringLiteral("亲密度"), QStringLiteral("100")}},
    };
    for (const auto& [name, expected] : vitals) {
        SCOPED_TRACE(name);
        QWidget* row = child<QWidget>(name);
        EXPECT_EQ(test::readerView(row), expected);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(row);
        EXPECT_EQ(reader->childCount(), 0) << "read as one item";
        // The numeric value is the bar fill in percent, so mood reads 76.4 while its text reads
        // 76.
        EXPECT_DOUBLE_EQ(reader->valueInterface()->currentValue().toDouble(), fill(name) * 100);
    }
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(child<QLabel>("badge"))->state().invisible);
}

TEST_F(SettingsViewTest, EnterSavesAndEscapeCloses) {
    open();
    test::activate(*view);
    // From a slider, a box and the default button itself.
    for (const char* control : {"size-slider", "sound-row", "save-button"}) {
        SCOPED_TRACE(control);
        received.clear();
        child<QWidget>(control)->setFocus();
        test::pressKey(Qt::Key_Return);
        test::settle(250);
        host.scheduler.runPending();
        EXPECT_EQ(received.size(), 1u);
    }
    // Enter on another button presses that button.
    child<QWidget>("update-button")->setFocus();
    // Keypad Enter carries the keypad modifier; on the update button it presses that button and
    // creates the update window.
    test::pressKey(Qt::Key_Enter, Qt::KeypadModifier);
    test::settle(250);
    host.scheduler.runPending();
    EXPECT_EQ(host.desktop.created, std::vector<std::string>{"update"});

    test::pressKey(Qt::Key_Escape);
    host.scheduler.runPending();
    EXPECT_FALSE(host.desktop.windows.contains("settings"));
}

TEST_F(SettingsViewTest, EveryControlShowsItsFocusWithEnoughContrast) {
    open();
    test::activate(*view);
    // The boxes ticked and not.
    child<CheckRow>("login-start-row")->setChecked(false);
    for (const char* control :
         {"size-slider", "speed-slider", "sound-row", "always-on-top-row", "login-start-row",
          "update-button", "cancel-button", "save-button"}) {
        SCOPED_TRACE(control);
        // At least a 1-pixel ring's worth around a 16-pixel control.
        EXPECT_GE(test::focusIndicatorPixels(*child<QWidget>(control)), 64);
    }
}

TEST_F(SettingsViewTest, OpensWithTheStoredSettingsOrTheDefaults) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        const char* size;
        const char* speed;
        bool sound;
        bool onTop;
        int sizeSlider;
        int speedSlider;
    };
    // The size slider counts whole steps and the speed slider counts tenths, so the defaults 3 and
    // 1.0 sit at 3 and 10. Off-step values keep their label, but the slider takes the half-up
    // step: 2.5 gives 3, and 1.25, which is 12.5 tenths, gives 13 while its label reads 1.3×.
    const Case cases[] = {
        {"nothing stored", std::nullopt, "3×", "1.0×", true, true, 3, 10},
        {"a full record", R"({"scale":2,"speed":0.7,"soundEnabled":false,"alwaysOnTop":false})",
         "2×", "0.7×", false, false, 2, 7},
        {"a partial record", R"({"scale":4})", "4×", "1.0×", true, true, 4, 10},
        {"not JSON", "{scale:", "3×", "1.0×", true, true, 3, 10},
        {"not an object", "true", "3×", "1.0×", true, true, 3, 10},
        {"off the steps", R"({"scale":2.5,"speed":1.25})", "2.5×", "1.3×", true, true, 3, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the store keeps one case's record from being read by the next case's fresh
        // view.
        store.values.clear();
        if (c.stored) {
            store.values[std::string(kSettingsKey)] = *c.stored;
        }
        open();
        EXPECT_EQ(text("row-value"), QString::fromUtf8(c.size));
        // Both slider labels are named row-value; the first is size and the second is speed.
        const auto values = view->findChildren<QLabel*>(QStringLiteral("row-value"));
        ASSERT_EQ(values.size(), 2);
        EXPECT_EQ(values[1]->text(), QString::fromUtf8(c.speed));
        EXPECT_EQ(child<CheckRow>("sound-row")->isChecked(), c.sound);
        EXPECT_EQ(child<CheckRow>("always-on-top-row")->isChecked(), c.onTop);
        EXPECT_EQ(child<QSlider>("size-slider")->value(), c.sizeSlider);
        EXPECT_EQ(child<QSlider>("speed-slider")->value(), c.speedSlider);
        EXPECT_EQ(store.writes, 0) << "opening stores nothing";
    }
}

TEST_F(SettingsViewTest, OpensWithTheStoredVitalsAfterTheirOfflineDecay) {
    const std::int64_t now = host.scheduler.wallClockMs();
    // An updatedAt two hours before the scheduler's wall clock makes opening apply two hours of
    // offline decay.
    store.values[std::string(kVitalsKey)] =
        writeJsJson(Json{{"mood", 76},
                         {"energy", 82},
                         {"satiety", 74},
                         {"intimacy", 12.5},
                         {"updatedAt", now - 2 * 60 * 60 * 1000}});
    open();
    // Two hours: mood 75.4, energy 80.56, satiety 71.6.
    EXPECT_EQ(gaugeTexts(), (std::vector<QString>{QStringLiteral("75"), QStringLiteral("81"),
                                                  QStringLiteral("72"), QStringLiteral("13")}));
    // The bar keeps the decayed value unrounded, so 75.4 fills 0.754; intimacy shows 13 from 12.5
    // rounded half up.
    EXPECT_DOUBLE_EQ(fill("gauge-mood"), 0.754);

    store.values[std::string(kVitalsKey)] = "not a record";
    open();
    EXPECT_EQ(gaugeTexts(), (std::vector<QString>{QStringLiteral("76"), QStringLiteral("82"),
                                                  QStringLiteral("74"), QStringLiteral("12")}));
}

TEST_F(SettingsViewTest, LabelsFollowTheSlidersWithoutStoringOrSending) {
    open();
    auto* speed = child<QSlider>("speed-slider");
    const auto values = view->findChildren<QLabel*>(QStringLiteral("row-value"));
    ASSERT_EQ(values.size(), 2);
    // Each single step down lowers the speed slider by one tenth from its default of 10.
    const char* shown[] = {"0.9×", "0.8×", "0.7×", "0.6×", "0.5×"};
    const double speeds[] = {0.9, 0.8, 0.7, 0.6, 0.5};
    // The speed is compared with ==, so it must be the step's own decimal; 7 × 0.1 would give
    // 0.7000000000000001 and fail.
    for (int i = 0; i < 5; ++i) {
        speed->triggerAction(QAbstractSlider::SliderSingleStepSub);
        EXPECT_EQ(values[1]->text(), QString::fromUtf8(shown[i]));
        EXPECT_EQ(view->settings().speed, speeds[i]) << "the step's own decimal";
    }
    // A sixth step stays at the slider minimum of 5, shown 0.5×.
    speed->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(values[1]->text(), QStringLiteral("0.5×")) << "the left end";
    speed->setValue(20);
    EXPECT_EQ(values[1]->text(), QStringLiteral("2.0×"));
    speed->setValue(13);
    EXPECT_EQ(view->settings().speed, 1.3);

    auto* size = child<QSlider>("size-slider");
    size->setValue(4);
    EXPECT_EQ(values[0]->text(), QStringLiteral("4×"));
    EXPECT_EQ(view->settings().scale, 4);
    size->setValue(2);
    EXPECT_EQ(values[0]->text(), QStringLiteral("2×"));

    // Running pending work shows that the slider moves queued no store write and no send.
    host.scheduler.runPending();
    EXPECT_EQ(store.writes, 0);
    EXPECT_TRUE(received.empty());
}

TEST_F(SettingsViewTest, AClickAnywhereOnACheckboxRowTogglesIt) {
    open();
    view->show();
    for (const char* name : {"sound-row", "always-on-top-row"}) {
        auto* row = child<CheckRow>(name);
        // Two points per row: x = 2 at mid-height, away from the box, and the box centre. Each
        // press-release pair must toggle the row.
        for (const QPoint at : {QPoint(2, row->height() / 2), row->boxRect().center()}) {
            const bool before = row->isChecked();
            QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, row->mapToGlobal(at),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(row, &press);
            QCoreApplication::sendEvent(row, &release);
            EXPECT_NE(row->isChecked(), before) << name;
        }
    }
    // Each row was toggled twice and is back to ticked, so this click turns sound off while on-top
    // stays on.
    child<CheckRow>("sound-row")->click();
    EXPECT_FALSE(view->settings().soundEnabled);
    EXPECT_TRUE(view->settings().alwaysOnTop);
    EXPECT_EQ(store.writes, 0);
}

TEST_F(SettingsViewTest, SaveStoresTheRecordThenSendsIt) {
    // The stored record holds a member the view does not know, and a speed that the edits replace.
    store.values[std::string(kSettingsKey)] = R"({"speed":1.5,"theme":"dark","scale":2})";
    open();
    child<QSlider>("size-slider")->setValue(4);
    child<CheckRow>("always-on-top-row")->click();
    child<QSlider>("speed-slider")->setValue(7);

    click("save-button");
    // The saved text puts the four known members first in a fixed order, writes speed step 7 as
    // 0.7, and keeps the unknown theme member after them.
    const std::string expected =
        R"({"scale":4,"speed":0.7,"soundEnabled":true,"alwaysOnTop":false,"theme":"dark"})";
    EXPECT_EQ(store.values[std::string(kSettingsKey)], expected);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(writeJsJson(received[0].payload), expected);
    EXPECT_EQ(received[0].storedThen, expected) << "stored before it was sent";
    EXPECT_EQ(host.desktop.windows.count("settings"), 1u) << "saving keeps the window";
    EXPECT_EQ(child<QSlider>("size-slider")->value(), 4) << "the controls keep their values";

    // Saving again, unchanged, stores and sends again.
    click("save-button");
    // Two saves give two writes, so a record equal to the stored one is not skipped.
    EXPECT_EQ(store.writes, 2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(writeJsJson(received[1].payload), expected);
}

TEST_F(SettingsViewTest, SaveWithDefaultsStoresTheDefaultRecord) {
    open();
    click("save-button");
    // Speed 1.0 is written as 1, a number with no fraction.
    EXPECT_EQ(store.values[std::string(kSettingsKey)],
              R"({"scale":3,"speed":1,"soundEnabled":true,"alwaysOnTop":true})");
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(SettingsViewTest, AFailedStoreWriteSendsNothing) {
    store.values[std::string(kSettingsKey)] = R"({"scale":2})";
    open();
    child<QSlider>("size-slider")->setValue(4);
    // With writes failing, the view must neither send nor change the stored text.
    store.failWrites = true;
    click("save-button");
    EXPECT_EQ(store.values[std::string(kSettingsKey)], R"({"scale":2})");
    EXPECT_TRUE(received.empty());

    // Once the store works again, saving goes through.
    store.failWrites = false;
    click("save-button");
    EXPECT_EQ(received.size(), 1u);
}

// The login row shows the system's entry, not the record: read when the
// window opens, written on save; the record keeps its four members.
TEST_F(SettingsViewTest, TheLoginRowShowsAndWritesTheSystemsEntry) {
    host.loginStart.enabled = true;
    open();
    auto* login = child<CheckRow>("login-start-row");
    EXPECT_TRUE(login->isChecked());

    login->click();
    EXPECT_TRUE(host.loginStart.enabled) << "written only on save";
    click("save-button");
    EXPECT_FALSE(host.loginStart.enabled);
    ASSERT_EQ(received.size(), 1u);
    // The payload holds only scale, speed, sound and on-top; the login choice is not part of the
    // record.
    EXPECT_EQ(received[0].payload.size(), 4u) << received[0].payload.dump();

    // A failed write changes nothing else: the record is saved and sent,
    // and the row shows the entry's real state again.
    login->click();
    host.loginStart.writable = false;
    click("save-button");
    EXPECT_EQ(received.size(), 2u);
    EXPECT_FALSE(login->isChecked());
    EXPECT_FALSE(host.loginStart.enabled);

    // Cancel writes nothing; a new window shows the entry as it is.
    host.loginStart.writable = true;
    // The row asks for on again, but cancel discards it.
    login->click();
    click("cancel-button");
    EXPECT_FALSE(host.loginStart.enabled);
    open();
    EXPECT_FALSE(child<CheckRow>("login-start-row")->isChecked());
}

TEST_F(SettingsViewTest, CancelClosesTheWindowAndKeepsTheStoredRecord) {
    store.values[std::string(kSettingsKey)] = R"({"scale":2})";
    open();
    child<QSlider>("size-slider")->setValue(4);
    click("cancel-button");
    EXPECT_EQ(host.desktop.windows.count("settings"), 0u);
    EXPECT_EQ(store.values[std::string(kSettingsKey)], R"({"scale":2})");
    EXPECT_TRUE(received.empty());

    // A new view shows the stored values, not the discarded edits.
    open();
    EXPECT_EQ(child<QSlider>("size-slider")->value(), 2);
}

TEST_F(SettingsViewTest, CheckForUpdatesOpensTheUpdateWindowOrRaisesIt) {
    open();
    click("update-button");
    ASSERT_EQ(host.desktop.created, std::vector<std::string>{"update"});
    const auto& options = host.desktop.windows.at("update").options;
    EXPECT_EQ(options.title, "Tuffle 更新");
    EXPECT_EQ(options.address, "/?view=update");
    EXPECT_EQ(host.desktop.windows.count("settings"), 1u) << "the settings window stays";

    // Hiding and unfocusing the window lets the second click prove it raises and focuses the one
    // window instead of making another.
    auto& update = host.desktop.windows.at("update");
    update.visible = false;
    update.focused = false;
    click("update-button");
    EXPECT_EQ(host.desktop.created.size(), 1u) << "no second window";
    EXPECT_TRUE(update.visible);
    EXPECT_TRUE(update.focused);
}

// --- The pet row ----------------------------------------------------------------

pets::PetManifest petNamed(const std::string& id, const std::string& name) {
    // Only the id and name are set, which is enough for the chooser and the notices.
    pets::PetManifest manifest;
    manifest.id = id;
    manifest.name = name;
    return manifest;
}

TEST_F(SettingsViewTest, ThePetRowChoosesAnInstalledPackOnSave) {
    host.pets.installed["ginger"] = petNamed("ginger", "小橘");
    host.pets.installed["soot"] = petNamed("soot", "煤球");
    open();
    auto* chooser = child<QComboBox>("pet-chooser");
    EXPECT_EQ(text("pet-name"), QStringLiteral("Tuffle"));
    // The chooser lists the built-in pet first, then each installed pack, which makes three
    // entries here.
    ASSERT_EQ(chooser->count(), 3);
    EXPECT_EQ(chooser->itemText(0), QStringLiteral("Tuffle（内置）"));
    EXPECT_EQ(chooser->currentIndex(), 0);
    EXPECT_FALSE(child<QPushButton>("remove-pet-button")->isEnabled()) << "never the cat";

    chooser->setCurrentIndex(chooser->findData(QStringLiteral("ginger")));
    // setCurrentIndex does not emit activated, which Qt sends only on a user's choice, so the test
    // emits it to act as the user.
    Q_EMIT chooser->activated(chooser->currentIndex());
    EXPECT_TRUE(received.empty()) << "nothing reaches the pet before save";
    click("save-button");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].storedThen,
              R"({"scale":3,"speed":1,"soundEnabled":true,"alwaysOnTop":true,"pet":"ginger"})");
    EXPECT_EQ(text("pet-name"), QStringLiteral("小橘"));
    // After saving, ginger is the pet shown, so its pack cannot be removed.
    EXPECT_FALSE(child<QPushButton>("remove-pet-button")->isEnabled()) << "the pet shown now";

    // Another pack may go; the choice stays.
    chooser->setCurrentIndex(chooser->findData(QStringLiteral("soot")));
    Q_EMIT chooser->activated(chooser->currentIndex());
    ASSERT_TRUE(child<QPushButton>("remove-pet-button")->isEnabled());
    click("remove-pet-button");
    EXPECT_FALSE(host.pets.installed.contains("soot"));
    EXPECT_EQ(view->petNotice(), QStringLiteral("已移除 “煤球”。"));
    EXPECT_EQ(chooser->count(), 2);
    // Removing the selected soot pack returns the chooser to ginger, the saved choice, with two
    // entries left.
    EXPECT_EQ(chooser->currentData().toString(), QStringLiteral("ginger"));
}

TEST_F(SettingsViewTest, AChosenPackThatIsGoneIsNoticedInOneLine) {
    store.values[std::string(kSettingsKey)] = R"({"pet":"ginger","scale":2})";
    open();
    // No installed pack matches the stored ginger, so the name falls back to the built-in pet.
    EXPECT_EQ(text("pet-name"), QStringLiteral("Tuffle"));
    EXPECT_EQ(view->petNotice(),
              QStringLiteral("所选的宠物 “ginger” 已不在或已损坏，现在显示的是 Tuffle。"));
    // Saving other settings keeps the member as it was stored.
    click("save-button");
    // The pet member moves after the four known members, while scale keeps its stored 2.
    EXPECT_EQ(received.at(0).storedThen,
              R"({"scale":2,"speed":1,"soundEnabled":true,"alwaysOnTop":true,"pet":"ginger"})");
}

TEST_F(SettingsViewTest, AddingAPackChoosesItOrShowsTheRefusal) {
    // The fake pet store keys both refusals and accepted sources by path.
    host.pets.refusals["/home/u/broken.zip"] = "modes.walk.frames[2]：“walk/2.png” 不存在";
    host.pets.sources["/home/u/ginger.zip"] = petNamed("ginger", "小橘");
    open();
    view->addPet(QStringLiteral("/home/u/broken.zip"));
    host.scheduler.runPending();
    EXPECT_EQ(view->petNotice(), QStringLiteral("modes.walk.frames[2]：“walk/2.png” 不存在"));
    // A refused pack adds nothing: the chooser still holds only the built-in pet, and the notice
    // is the refusal text as given.
    EXPECT_EQ(child<QComboBox>("pet-chooser")->count(), 1);

    view->addPet(QStringLiteral("/home/u/ginger.zip"));
    host.scheduler.runPending();
    EXPECT_EQ(view->petNotice(), QStringLiteral("已添加 “小橘”，保存设置后显示。"));
    EXPECT_EQ(child<QComboBox>("pet-chooser")->currentText(), QStringLiteral("小橘"));
    // Adding a pack selects it in the unsaved settings, and the add button is enabled again
    // afterwards.
    EXPECT_EQ(view->settings().petId(), "ginger");
    EXPECT_TRUE(child<QPushButton>("add-pet-button")->isEnabled());
}

TEST_F(SettingsViewTest, EachVitalsEventReplacesTheVitalsWhole) {
    open();
    sendVitals(Json{{"mood", 75.5},
                    {"energy", 75.49},
                    {"satiety", 62.5},
                    {"intimacy", 62.4},
                    {"updatedAt", 1}});
    // Each value rounds half up: 75.5 gives 76, 75.49 gives 75, 62.5 gives 63 and 62.4 gives 62.
    EXPECT_EQ(gaugeTexts(), (std::vector<QString>{QStringLiteral("76"), QStringLiteral("75"),
                                                  QStringLiteral("63"), QStringLiteral("62")}));
    EXPECT_DOUBLE_EQ(fill("gauge-intimacy"), 0.624) << "the bar shows the unrounded value";

    // Out of range: shown as they are, bars limited to their ends.
    sendVitals(
        Json{{"mood", -4}, {"energy", 130}, {"satiety", 0}, {"intimacy", 100}, {"updatedAt", 2}});
    EXPECT_EQ(gaugeTexts(), (std::vector<QString>{QStringLiteral("-4"), QStringLiteral("130"),
                                                  QStringLiteral("0"), QStringLiteral("100")}));
    EXPECT_EQ(fill("gauge-mood"), 0);
    EXPECT_EQ(fill("gauge-energy"), 1);
    // The view keeps -4 in vitals(); only the bar is clamped.
    EXPECT_EQ(view->vitals()["mood"], -4) << "kept as received";

    // A record missing members replaces the whole: no earlier value lingers.
    sendVitals(Json{{"mood", 50}});
    // Members missing from the new record show a dash and an empty bar, not their earlier values.
    EXPECT_EQ(gaugeTexts(), (std::vector<QString>{QStringLiteral("50"), QStringLiteral("–"),
                                                  QStringLiteral("–"), QStringLiteral("–")}));
    EXPECT_EQ(fill("gauge-energy"), 0);
    EXPECT_EQ(store.writes, 0) << "the vitals are only shown";
}

TEST_F(SettingsViewTest, ClosingReleasesTheSubscription) {
    const std::size_t before = host.services.events().subscriptionCount();
    open();
    EXPECT_TRUE(view->subscribed());
    EXPECT_EQ(host.services.events().subscriptionCount(), before + 1);

    view->close();
    host.scheduler.runPending();
    EXPECT_FALSE(view->subscribed());
    EXPECT_EQ(host.services.events().subscriptionCount(), before);
    sendVitals(Json{{"mood", 1}, {"energy", 1}, {"satiety", 1}, {"intimacy", 1}});
    // 76 is what the mood gauge showed on opening with nothing stored; the closed view leaves it
    // unchanged.
    EXPECT_EQ(gaugeTexts()[0], QStringLiteral("76")) << "nothing arrives after closing";
}

TEST_F(SettingsViewTest, ClosingBeforeTheSubscriptionIsConfirmedStillReleasesIt) {
    const std::size_t before = host.services.events().subscriptionCount();
    const ContentTable content{std::span<const ContentEntry>{}};
    // There is no runPending between building and closing, so the close comes while the
    // subscription request is still queued.
    view = std::make_unique<SettingsView>(
        ViewContext{"settings", "/?view=settings", host.bridgeFor("settings"), store, content});
    view->close();
    host.scheduler.runPending();
    EXPECT_EQ(host.services.events().subscriptionCount(), before);
}

TEST_F(SettingsViewTest, ThePageScrollsWhenTallerThanTheWindow) {
    open();
    view->show();
    QCoreApplication::processEvents();
    auto* area = view->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QWidget* page = area->widget();
    EXPECT_EQ(page->width(), 360) << "the page keeps its full width";
    // Both cards and the buttons need about 700 pixels, more than the 620
    // of the window.
    ASSERT_GT(page->height(), area->viewport()->height());
    auto* bar = child<QScrollBar>("page-scroll-bar");
    EXPECT_TRUE(bar->isVisible());
    auto* save = child<QPushButton>("save-button");
    // This is the save button's lower edge in viewport coordinates: its position in the page minus
    // the scroll offset.
    const auto bottom = [&] {
        return save->mapTo(page, QPoint(0, save->height())).y() -
               area->verticalScrollBar()->value();
    };
    EXPECT_GT(bottom(), area->viewport()->height()) << "the buttons start below the fold";
    // Scrolling to the maximum must bring that edge within the viewport height.
    bar->setValue(bar->maximum());
    EXPECT_LE(bottom(), area->viewport()->height()) << "scrolled into view";
}

TEST_F(SettingsViewTest, WheelOverASliderScrollsThePageAndKeepsTheValue) {
    open();
    view->show();
    QCoreApplication::processEvents();
    auto* speed = child<QSlider>("speed-slider");
    const QPointF at(speed->width() / 2.0, speed->height() / 2.0);
    // An angle delta of (0, -120) is one wheel notch down. The slider must pass it to the page and
    // keep the value 10, which is speed 1.0.
    QWheelEvent wheel(at, speed->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(speed, &wheel);
    EXPECT_EQ(speed->value(), 10);
    EXPECT_EQ(view->settings().speed, 1);
}

}  // namespace
}  // namespace tuffle
