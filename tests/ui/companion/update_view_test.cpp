/*
 * Tests the update window, which on opening asks the update service whether a newer release exists
 * and then shows a phase, a message, a version row and release notes; its install button runs a
 * second check, an install with progress events and then a process restart. The fixture puts one
 * "update" window on a fake host and wires in a fake update service whose pending checks and
 * installs the tests answer by hand. After each step the host scheduler is run, so queued replies
 * reach the view. Calls must come in order: open, answer check 0, click install, answer check 1,
 * then progress events and the install reply. The last three tests call the free text helpers
 * directly: roundedKib, notesForDisplay and progressMessage.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <limits>
#include <vector>

#include "companion/notes_paragraph.h"
#include "companion/update_view.h"
#include "support/fake_host.h"
#include "support/fake_updates.h"
#include "support/memory_key_value_store.h"
#include "support/qt/keyboard_and_readers.h"

namespace tuffle {
namespace {

using Phase = UpdateView::Phase;
using test::FakeUpdates;

// Expected texts of the message label, compared exactly; failures of any kind show one of these
// fixed texts and never the service's own error string.
const QString kChecking = QStringLiteral("正在检查最新版本...");
const QString kUpToDate = QStringLiteral("当前已经是最新版本。");
const QString kCheckFailed = QStringLiteral("检查更新失败");
const QString kInstallFailed = QStringLiteral("安装更新失败");
const QString kDownloading = QStringLiteral("正在下载并安装更新...");
const QString kStarted = QStringLiteral("更新包下载中...");
const QString kFinished = QStringLiteral("安装完成，准备重启应用...");

// The Started event carries a content length, but the install test expects the plain kStarted text
// for it, so the total size is not shown.
const Json kStartedEvent = Json::parse(R"({"event":"Started","data":{"contentLength":40000}})");
const Json kFinishedEvent = Json::parse(R"({"event":"Finished"})");

// Builds a Progress event whose data holds only chunkLength; the view shows it rounded to whole
// KB, so 16384 bytes become "+16 KB".
Json progressEvent(std::uint64_t length) {
    Json event = Json::object();
    event["event"] = "Progress";
    event["data"] = Json::object({{"chunkLength", length}});
    return event;
}

// Wraps a message as a failed Result<Json>, the shape in which a check or install reports an error
// to the view.
Result<Json> failure(const char* message) {
    return Result<Json>::failure(message);
}

// One update window on the fake host, with the update service answered by
// hand and, where the host can end the process, a process service that
// records restarts.
class UpdateViewFixture : public ::testing::Test {
public:
    // Without a process service the host cannot end the process, which is how
    // UpdateViewWithoutRestartTest gets a restart that fails; the 420×380 window geometry is the
    // size the view takes on opening.
    explicit UpdateViewFixture(bool canEndProcess) : host(canEndProcess ? &process : nullptr) {
        host.desktop.screenList = {test::FakeDesktop::display(1920, 1080)};
        host.desktop.addWindow("update", {750, 350, 420, 380});
        // Routes the view's update calls to the fake, which queues each check and install until a
        // test answers it.
        host.services.setUpdates(&updates);
    }

    // Assigning a new view destroys the previous one, so the looping tests can reopen a fresh
    // window; runPending lets the first check reach the fake service before the caller looks at
    // it.
    UpdateView& open() {
        view = std::make_unique<UpdateView>(
            ViewContext{"update", "/?view=update", host.bridgeFor("update"), store, m_content});
        host.scheduler.runPending();
        return *view;
    }

    // Answers the n-th check the service received.
    void answerCheck(std::size_t n, const Result<Json>& answer) {
        // An ASSERT in a void helper ends only this helper on failure, so the test goes on without
        // the answer being delivered.
        ASSERT_LT(n, updates.checks.size());
        // Checks are indexed by arrival: 0 is the one sent on opening and 1 the one the install
        // button sends.
        updates.checks[n].reply(answer);
        host.scheduler.runPending();
    }
    // Opens the view and answers its first check with an update.
    UpdateView& openReady(const Json& body = "第一行\n第二行") {
        // The default notes have two lines and the update's handle is 3, so later tests can tell
        // this handle apart from the one the second check returns.
        open();
        answerCheck(0, FakeUpdates::updateInfo(3, "1.0.1", body));
        return *view;
    }
    void sendProgress(const Json& event) {
        // back() is the most recent install; the looping tests clear installs between cases, so it
        // is always the one this case started.
        ASSERT_FALSE(updates.installs.empty());
        updates.installs.back().progress(event);
        host.scheduler.runPending();
    }
    void finishInstall(const Result<Json>& answer) {
        ASSERT_FALSE(updates.installs.empty());
        updates.installs.back().reply(answer);
        host.scheduler.runPending();
    }

    template <class T>
    T* child(const char* name) {
        // Finds a descendant by object name and casts it to T; a missing or wrongly typed child
        // records a non-fatal failure that names it.
        T* found = dynamic_cast<T*>(view->findChild<QWidget*>(QString::fromLatin1(name)));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString shownMessage() { return child<QLabel>("message")->text(); }
    QPushButton* installButton() { return child<QPushButton>("install-button"); }
    void clickInstall() {
        installButton()->click();
        host.scheduler.runPending();
    }
    // What the card shows: the version row's value (empty when hidden) and
    // the notes (empty when hidden).
    QString shownVersion() {
        // isVisibleTo is relative to the view, so hidden rows are detected even in tests that
        // never show the window.
        return child<QWidget>("version-row")->isVisibleTo(view.get())
                   ? child<QLabel>("version-value")->text()
                   : QString();
    }
    QString shownNotes() {
        auto* notes = child<NotesParagraph>("notes");
        return notes->isVisibleTo(view.get()) ? notes->text() : QString();
    }

    // Declared before host so it already exists when the host is handed its address and outlives
    // the host on destruction.
    test::FakeProcess process;
    test::FakeHost host;
    FakeUpdates updates;
    test::MemoryKeyValueStore store;
    // An empty content table; the view needs one in its context, but these tests look up no
    // content through it.
    ContentTable m_content{std::span<const ContentEntry>{}};
    // Held by pointer so tests can replace the view or destroy it outright to check that late
    // replies are dropped.
    std::unique_ptr<UpdateView> view;
};

class UpdateViewTest : public UpdateViewFixture {
public:
    // The usual host, which can end the process; restarts are counted in process.restarts.
    UpdateViewTest() : UpdateViewFixture(true) {}
};

// A host whose bridge refuses to restart the process.
class UpdateViewWithoutRestartTest : public UpdateViewFixture {
public:
    UpdateViewWithoutRestartTest() : UpdateViewFixture(false) {}
};

// After opening, the window takes its title and the desktop's geometry, shows an empty card and a
// disabled install button, and has sent exactly one check for the "update" window.
TEST_F(UpdateViewTest, OpensCheckingWithAnEmptyCardAndOneCheck) {
    open();
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Tuffle 更新"));
    EXPECT_EQ(view->size(), QSize(420, 380));
    EXPECT_EQ(view->phase(), Phase::Checking);
    EXPECT_EQ(shownMessage(), kChecking);
    EXPECT_EQ(shownVersion(), QString());
    EXPECT_EQ(shownNotes(), QString());
    EXPECT_FALSE(installButton()->isEnabled());
    ASSERT_EQ(updates.checks.size(), 1U);
    EXPECT_EQ(updates.checks[0].window, "update");
}

// A null answer means no update and ends in Done; an object with a handle is Ready, with null or
// empty notes hiding the notes; markup in notes stays literal text; a failure, an object without a
// handle or a non-object answer all end in Error with kCheckFailed.
TEST_F(UpdateViewTest, FirstCheckAnswers) {
    struct Case {
        const char* name;
        Result<Json> answer;
        Phase phase;
        QString message;
        QString version;
        QString notes;
    };
    const std::vector<Case> cases = {
        {"no update", Json(nullptr), Phase::Done, kUpToDate, {}, {}},
        {"update with three lines of notes",
         FakeUpdates::updateInfo(1, "1.0.1", "修复了睡觉\n更快的走路\n新的爱心"), Phase::Ready,
         QStringLiteral("发现新版本 1.0.1"), QStringLiteral("1.0.1"),
         QStringLiteral("修复了睡觉\n更快的走路\n新的爱心")},
        {"update with null notes",
         FakeUpdates::updateInfo(1, "2.0.0", nullptr),
         Phase::Ready,
         QStringLiteral("发现新版本 2.0.0"),
         QStringLiteral("2.0.0"),
         {}},
        {"update with empty notes",
         FakeUpdates::updateInfo(1, "2.0.0", ""),
         Phase::Ready,
         QStringLiteral("发现新版本 2.0.0"),
         QStringLiteral("2.0.0"),
         {}},
        {"notes that look like markup are plain text",
         FakeUpdates::updateInfo(1, "1.2.0", "<b>bold</b> &amp;"), Phase::Ready,
         QStringLiteral("发现新版本 1.2.0"), QStringLiteral("1.2.0"),
         QStringLiteral("<b>bold</b> &amp;")},
        {"service failure",
         failure("Could not resolve host: updates.tuffle.app"),
         Phase::Error,
         kCheckFailed,
         {},
         {}},
        {"answer without a handle",
         Json::object({{"version", "1.0.1"}}),
         Phase::Error,
         kCheckFailed,
         {},
         {}},
        {"answer that is not an object", Json("1.0.1"), Phase::Error, kCheckFailed, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the recorded checks makes index 0 the check sent by this iteration's open().
        updates.checks.clear();
        open();
        answerCheck(0, c.answer);
        EXPECT_EQ(view->phase(), c.phase);
        EXPECT_EQ(shownMessage(), c.message);
        EXPECT_EQ(shownVersion(), c.version);
        EXPECT_EQ(shownNotes(), c.notes);
        // The install button is enabled exactly in the Ready phase and in no other outcome.
        EXPECT_EQ(installButton()->isEnabled(), c.phase == Phase::Ready);
    }
}

// An answer with cannotInstall ends in Done with an explanation instead of the up-to-date text,
// and the install button stays disabled; clicking it sends no second check and starts no install.
TEST_F(UpdateViewTest, AnUpdateThisInstallCannotTakeIsExplainedAndNeverOffered) {
    const QString byPackageManager = QStringLiteral("这份安装由系统的软件包管理器更新。");
    const QString needsAdministrator = QStringLiteral(
        "这份安装需要管理员来更新：它所在的文件夹或其中的更新程序并非只有系统管理员（root）"
        "能修改，以管理员身份运行它并不安全。请把它移到你自己的文件夹中再更新，或请管理员更新。");
    // This answer carries a handle (2) and notes like an installable update, yet cannotInstall
    // still decides the outcome.
    Json administrator = FakeUpdates::updateInfo(2, "1.0.1", "说明");
    administrator["cannotInstall"] = "needs-administrator";
    struct Case {
        const char* name;
        Json answer;
        QString message;
        QString version;
    };
    // For a package-manager install, a null version means nothing newer, so the version row is
    // hidden and the message says the install is current.
    const std::vector<Case> cases = {
        {"package install, newer release published",
         Json::object({{"cannotInstall", "package-manager"},
                       {"currentVersion", "1.0.0"},
                       {"version", "1.0.1"}}),
         QStringLiteral("已发布新版本 1.0.1。") + byPackageManager +
             QStringLiteral("请用它来更新。"),
         QStringLiteral("1.0.1")},
        {"package install, nothing newer",
         Json::object({{"cannotInstall", "package-manager"},
                       {"currentVersion", "1.0.0"},
                       {"version", nullptr}}),
         QStringLiteral("这份安装由系统的软件包管理器更新，当前已经是最新发布的版本。"),
         {}},
        {"needs an administrator", administrator,
         QStringLiteral("发现新版本 1.0.1。") + needsAdministrator, QStringLiteral("1.0.1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updates.checks.clear();
        open();
        answerCheck(0, c.answer);
        EXPECT_EQ(view->phase(), Phase::Done);
        EXPECT_EQ(shownMessage(), c.message);
        EXPECT_NE(shownMessage(), kUpToDate);
        EXPECT_EQ(shownVersion(), c.version);
        EXPECT_FALSE(installButton()->isEnabled());
        clickInstall();
        // Still one check: the disabled button's click started nothing.
        EXPECT_EQ(updates.checks.size(), 1U);
        EXPECT_TRUE(updates.installs.empty());
    }
}

// An install reply of the form {"notInstalled": reason} is not a failed Result, yet it ends in
// Error with no restart; the two known reasons get their own explanation and any other reason
// falls back to kInstallFailed.
TEST_F(UpdateViewTest, NothingInstalledForAReasonTheUserCanActOnIsExplained) {
    const struct {
        const char* reason;
        QString message;
    } cases[] = {
        {"no-authentication-agent",
         QStringLiteral("系统无法在这里询问管理员密码（没有运行身份验证代理），未做任何更改。"
                        "请在带身份验证代理的桌面会话中再试，或请管理员更新。")},
        {"needs-administrator",
         QStringLiteral(
             "这份安装需要管理员来更新：它所在的文件夹或其中的更新程序并非只有系统管理员（root）"
             "能修改，以管理员身份运行它并不安全。请把它移到你自己的文件夹中再更新，或请管理员更新"
             "。")},
        {"something else", kInstallFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        updates.checks.clear();
        // Each case starts from no checks, no installs and no restarts, so the indexes and counts
        // below refer to this case only.
        updates.installs.clear();
        process.restarts = 0;
        openReady();
        clickInstall();
        // The second check must find the update again before the install is started with its
        // handle 4.
        answerCheck(1, FakeUpdates::updateInfo(4, "1.0.1", nullptr));
        finishInstall(Json::object({{"notInstalled", c.reason}}));
        EXPECT_EQ(view->phase(), Phase::Error);
        EXPECT_EQ(shownMessage(), c.message);
        EXPECT_EQ(process.restarts, 0);
        EXPECT_FALSE(installButton()->isEnabled());
    }
}

// Both the version label and the message label use PlainText, so the "<i>" in the version is shown
// as written rather than rendered.
TEST_F(UpdateViewTest, MarkupInTheVersionIsShownAsText) {
    open();
    answerCheck(0, FakeUpdates::updateInfo(1, "1.0.1-<i>x</i>", nullptr));
    EXPECT_EQ(child<QLabel>("version-value")->textFormat(), Qt::PlainText);
    EXPECT_EQ(child<QLabel>("message")->textFormat(), Qt::PlainText);
}

TEST_F(UpdateViewTest, NotesKeepLineBreaksAndSpacesAndWrapAtTheCardWidth) {
    // The notes have leading and inner double spaces and an empty third line, all of which must
    // survive into the laid-out lines.
    openReady("一\n  二  两个空格\n\n三");
    view->show();
    auto* notes = child<NotesParagraph>("notes");
    // Four lines at 1.6 × 11 px each make 70.4 px, which heightForWidth reports as 71, so the
    // height is rounded up.
    const QStringList lines = notes->linesAt(notes->width());
    EXPECT_EQ(lines, QStringList({QStringLiteral("一"), QStringLiteral("  二  两个空格"), QString(),
                                  QStringLiteral("三")}));
    // Four lines 1.6 × 11 px apart.
    EXPECT_EQ(notes->heightForWidth(notes->width()), 71);

    // Two hundred letters with no break point still wrap into several lines, and joining them
    // gives the text back, so wrapping breaks inside the word without dropping characters.
    const QString longLine = QString(200, QLatin1Char('x'));
    notes->setText(longLine);
    const QStringList wrapped = notes->linesAt(notes->width());
    EXPECT_GT(wrapped.size(), 1);
    EXPECT_EQ(wrapped.join(QString()), longLine);
}

TEST_F(UpdateViewTest, HugeNotesAreCutBeforeTheWindowShowsThem) {
    // Notes from the server, of any size: the window lays out and paints
    // only a bounded part of them (20,000 characters, 500 lines).
    const std::pair<const char*, std::string> cases[] = {
        {"half a million line breaks", std::string(500000, '\n')},
        {"two million letters on one line", std::string(2000000, 'x')},
    };
    // Showing, processing events and grabbing forces layout and painting; the view must survive
    // that, and view->notes() equalling the shown text proves the view stores the cut text, ending
    // in an ellipsis (U+2026).
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        updates.checks.clear();
        openReady(body);
        view->show();
        QApplication::processEvents();
        (void)view->grab();
        const QString shown = shownNotes();
        EXPECT_LE(shown.size(), 20000);
        EXPECT_LE(shown.count(QLatin1Char('\n')) + 1, 500);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_EQ(view->notes(), shown);
    }
}

// Install runs a second check, then one install with the handle that check returned, passes
// progress events to the message, and restarts only once the install reply arrives.
TEST_F(UpdateViewTest, InstallRunsOneFlowThroughProgressToRestart) {
    openReady();
    clickInstall();
    // The second check is under way; the phase is still "ready", but further
    // clicks start nothing.
    ASSERT_EQ(updates.checks.size(), 2U);
    // The phase stays Ready while the second check runs, but both the button and a direct
    // install() call are ignored, so exactly two checks exist.
    EXPECT_EQ(view->phase(), Phase::Ready);
    EXPECT_FALSE(installButton()->isEnabled());
    view->install();
    host.scheduler.runPending();
    EXPECT_EQ(updates.checks.size(), 2U);

    answerCheck(1, FakeUpdates::updateInfo(9, "1.0.1", "第一行\n第二行"));
    EXPECT_EQ(view->phase(), Phase::Downloading);
    EXPECT_EQ(shownMessage(), kDownloading);
    ASSERT_EQ(updates.installs.size(), 1U);
    // The install uses handle 9 from the second check, not 3 from the first.
    EXPECT_EQ(updates.installs[0].rid, 9U);  // the handle of the second check
    EXPECT_EQ(updates.installs[0].window, "update");
    EXPECT_FALSE(installButton()->isEnabled());

    struct Step {
        Json event;
        QString message;
    };
    // 512 bytes round up to 1 KB and 511 down to 0; an unknown event leaves the previous message
    // as it was.
    const std::vector<Step> steps = {
        {kStartedEvent, kStarted},
        {progressEvent(16384), QStringLiteral("更新包下载中... +16 KB")},
        {progressEvent(512), QStringLiteral("更新包下载中... +1 KB")},
        {progressEvent(511), QStringLiteral("更新包下载中... +0 KB")},
        {Json::object({{"event", "Unknown"}}), QStringLiteral("更新包下载中... +0 KB")},
        {kFinishedEvent, kFinished},
    };
    for (const Step& step : steps) {
        sendProgress(step.event);
        EXPECT_EQ(shownMessage(), step.message) << step.event.dump();
    }
    // The Finished event alone does not restart; only a successful install reply does.
    EXPECT_EQ(process.restarts, 0);
    finishInstall(Json(nullptr));
    EXPECT_EQ(process.restarts, 1);
    EXPECT_EQ(shownMessage(), kFinished);
    EXPECT_EQ(updates.installs.size(), 1U);
}

// When the second check finds nothing, the phase becomes Done with the up-to-date text, the card
// keeps the first check's version and notes, and no install starts.
TEST_F(UpdateViewTest, SecondCheckFindingNothingKeepsTheCard) {
    openReady("说明");
    clickInstall();
    answerCheck(1, Json(nullptr));
    EXPECT_EQ(view->phase(), Phase::Done);
    EXPECT_EQ(shownMessage(), kUpToDate);
    EXPECT_EQ(shownVersion(), QStringLiteral("1.0.1"));
    EXPECT_EQ(shownNotes(), QStringLiteral("说明"));
    EXPECT_FALSE(installButton()->isEnabled());
    EXPECT_TRUE(updates.installs.empty());
    // Final: no retry.
    view->install();
    host.scheduler.runPending();
    EXPECT_EQ(updates.checks.size(), 2U);
}

// Every failure after the install click, from the second check or from the install itself, ends in
// Error with kInstallFailed, no restart and the version still shown.
TEST_F(UpdateViewTest, FailuresOfTheInstallFlowShowOnlyTheFixedText) {
    struct Case {
        const char* name;
        std::function<void(UpdateViewTest&)> run;
    };
    const std::vector<Case> cases = {
        {"second check fails",
         [](UpdateViewTest& t) { t.answerCheck(1, failure("operation timed out")); }},
        {"second check answers nonsense",
         [](UpdateViewTest& t) { t.answerCheck(1, Json::array()); }},
        {"signature mismatch after the download",
         [](UpdateViewTest& t) {
             t.answerCheck(1, FakeUpdates::updateInfo(4, "1.0.1", nullptr));
             t.sendProgress(kStartedEvent);
             t.sendProgress(progressEvent(2048));
             t.sendProgress(kFinishedEvent);
             // The Finished text is shown before the failed reply replaces it, so a failure after
             // the download still ends in Error.
             EXPECT_EQ(t.shownMessage(), kFinished);
             t.finishInstall(failure("The signature verification failed"));
         }},
        {"download answers 404",
         [](UpdateViewTest& t) {
             t.answerCheck(1, FakeUpdates::updateInfo(4, "1.0.1", nullptr));
             t.finishInstall(failure("`Download request failed with status: 404 Not Found`"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updates.checks.clear();
        updates.installs.clear();
        process.restarts = 0;
        openReady();
        clickInstall();
        c.run(*this);
        EXPECT_EQ(view->phase(), Phase::Error);
        EXPECT_EQ(shownMessage(), kInstallFailed);
        EXPECT_FALSE(installButton()->isEnabled());
        EXPECT_EQ(process.restarts, 0);
        EXPECT_EQ(shownVersion(), QStringLiteral("1.0.1"));
    }
}

// With no process service, a successful install reply cannot end in a restart, so the view reports
// kInstallFailed and Error.
TEST_F(UpdateViewWithoutRestartTest, ARefusedRestartShowsTheFixedText) {
    openReady();
    clickInstall();
    answerCheck(1, FakeUpdates::updateInfo(4, "1.0.1", nullptr));
    finishInstall(Json(nullptr));
    EXPECT_EQ(view->phase(), Phase::Error);
    EXPECT_EQ(shownMessage(), kInstallFailed);
    EXPECT_FALSE(installButton()->isEnabled());
    EXPECT_EQ(process.restarts, 0);
    EXPECT_EQ(shownVersion(), QStringLiteral("1.0.1"));
}

// Screen readers see the window by its title, read the notes as static text and skip the
// decorative badge; the keyboard starts on "later", Tab moves to install, Return presses it and
// Escape closes the window.
TEST_F(UpdateViewTest, ScreenReadersAndTheKeyboardUseTheWindow) {
    using test::ReaderView;
    using R = QAccessible::Role;
    openReady("修复了一些问题\n更快了");
    EXPECT_EQ(test::readerView(view.get()),
              (ReaderView{R::Window, QStringLiteral("Tuffle 更新"), QString()}));
    EXPECT_EQ(test::readerView(child<NotesParagraph>("notes")),
              (ReaderView{R::StaticText, QStringLiteral("修复了一些问题\n更快了"),
                          QStringLiteral("修复了一些问题\n更快了")}));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(child<QLabel>("badge"))->state().invisible);

    // The first control has the focus; Enter presses the focused button.
    test::activate(*view);
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("later-button"));
    test::pressKey(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), installButton());
    // At least 64 pixels of focus indicator on each button shows the focus is drawn visibly.
    EXPECT_GE(test::focusIndicatorPixels(*installButton()), 64);
    EXPECT_GE(test::focusIndicatorPixels(*child<QPushButton>("later-button")), 64);
    installButton()->setFocus();
    test::pressKey(Qt::Key_Return);
    // Waits before running the scheduler so the key press has been handled and the second check
    // queued; the count of 2 shows Return started the install flow.
    test::settle(250);
    host.scheduler.runPending();
    EXPECT_EQ(updates.checks.size(), 2u) << "the install's second check";

    // Escape does what "稍后" does.
    test::pressKey(Qt::Key_Escape);
    host.scheduler.runPending();
    EXPECT_FALSE(host.desktop.windows.contains("update"));
}

// Whatever the phase, the "later" button removes the "update" window from the desktop.
TEST_F(UpdateViewTest, LaterClosesTheWindowInEveryPhase) {
    struct Case {
        const char* name;
        std::function<void(UpdateViewTest&)> reach;
        Phase phase;
    };
    const std::vector<Case> cases = {
        {"checking", [](UpdateViewTest&) {}, Phase::Checking},
        {"done", [](UpdateViewTest& t) { t.answerCheck(0, Json(nullptr)); }, Phase::Done},
        {"ready",
         [](UpdateViewTest& t) { t.answerCheck(0, FakeUpdates::updateInfo(1, "1.0.1", nullptr)); },
         Phase::Ready},
        {"downloading",
         [](UpdateViewTest& t) {
             t.answerCheck(0, FakeUpdates::updateInfo(1, "1.0.1", nullptr));
             t.clickInstall();
             t.answerCheck(1, FakeUpdates::updateInfo(2, "1.0.1", nullptr));
         },
         Phase::Downloading},
        {"error", [](UpdateViewTest& t) { t.answerCheck(0, failure("boom")); }, Phase::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's click removed the window, so it is added again before reopening.
        host.desktop.addWindow("update", {750, 350, 420, 380});
        updates.checks.clear();
        open();
        c.reach(*this);
        ASSERT_EQ(view->phase(), c.phase);
        child<QPushButton>("later-button")->click();
        host.scheduler.runPending();
        EXPECT_EQ(host.desktop.windows.count("update"), 0U);
    }
}

// Once the view is closed, a check reply is ignored: phase, message and version stay as they were
// at opening.
TEST_F(UpdateViewTest, AnswersAfterCloseAreDropped) {
    open();
    view->close();
    answerCheck(0, FakeUpdates::updateInfo(1, "1.0.1", "说明"));
    EXPECT_EQ(view->phase(), Phase::Checking);
    EXPECT_EQ(shownMessage(), kChecking);
    EXPECT_EQ(shownVersion(), QString());
}

// A closed view ignores progress and the install reply, so no restart happens and the message
// stays kDownloading.
TEST_F(UpdateViewTest, NoRestartOnceTheWindowHasClosed) {
    openReady();
    clickInstall();
    answerCheck(1, FakeUpdates::updateInfo(5, "1.0.1", nullptr));
    view->close();
    sendProgress(kFinishedEvent);
    finishInstall(Json(nullptr));
    EXPECT_EQ(process.restarts, 0);
    EXPECT_EQ(shownMessage(), kDownloading);

    // With the view gone altogether, the late answer is dropped by the bridge.
    view.reset();
    finishInstall(Json(nullptr));
    EXPECT_EQ(process.restarts, 0);
    EXPECT_EQ(updates.released, std::vector<std::string>{"update"});
}

// Before an update is found, neither a click on the disabled button nor a direct install() call
// sends another check.
TEST_F(UpdateViewTest, DisabledInstallIgnoresClicksBeforeAnUpdateIsFound) {
    open();
    clickInstall();
    view->install();
    host.scheduler.runPending();
    EXPECT_EQ(updates.checks.size(), 1U);
    EXPECT_EQ(view->phase(), Phase::Checking);
}

// Checks pixel positions and colours: 28 px margins, a 42 px badge, the card 24 px below the
// header, 18 px between version row and notes, buttons 22 px below the card and 8 px apart.
TEST_F(UpdateViewTest, PageLayoutAndColours) {
    openReady("第一行\n第二行\n第三行");
    view->show();
    QApplication::processEvents();
    const QImage shot = view->grab().toImage();
    auto colourAt = [&shot](QPoint p) { return QColor(shot.pixel(p)).name(); };

    auto* badge = child<QLabel>("badge");
    EXPECT_EQ(badge->text(), QStringLiteral("↑"));
    EXPECT_EQ(badge->size(), QSize(42, 42));
    const QPoint badgeAt = badge->mapTo(view.get(), QPoint(0, 0));
    EXPECT_EQ(badgeAt.x(), 28);
    EXPECT_EQ(colourAt(badgeAt + QPoint(6, 21)), QStringLiteral("#6f4eae"));
    EXPECT_EQ(colourAt(QPoint(10, 10)), QStringLiteral("#f8f5fc"));

    // The header's items are centred on each other; the card is 24 below.
    auto* header = child<QWidget>("header");
    const QRect headerRect(header->mapTo(view.get(), QPoint(0, 0)), header->size());
    EXPECT_EQ(headerRect.top(), 28);
    // The badge's centre (top + 21 of 42) is within 1 px of the header's vertical centre.
    EXPECT_NEAR(badgeAt.y() + 21, headerRect.top() + headerRect.height() / 2.0, 1);
    auto* card = child<QWidget>("status-card");
    const QRect cardRect(card->mapTo(view.get(), QPoint(0, 0)), card->size());
    EXPECT_EQ(cardRect.left(), 28);
    // The card spans the 420 px window less 28 px on each side, 364 px.
    EXPECT_EQ(cardRect.width(), 420 - 2 * 28);
    // QRect::bottom is top + height − 1, so the + 1 gives the first row below the header.
    EXPECT_EQ(cardRect.top(), headerRect.bottom() + 1 + 24);
    // Version row, 18 apart, then the three lines of notes.
    auto* row = child<QWidget>("version-row");
    auto* notes = child<NotesParagraph>("notes");
    // The row starts 21 px into the card, the same 20 + 1 that the empty-card test doubles.
    EXPECT_EQ(row->mapTo(card, QPoint(0, 0)).y(), 21);
    EXPECT_EQ(notes->mapTo(card, QPoint(0, 0)).y(), 21 + row->height() + 18);
    // 3 × 17.6 is 52.8, rounded up to 53 as in the notes test.
    EXPECT_EQ(notes->height(), 53);  // 3 × 17.6
    EXPECT_EQ(card->height(), 21 + row->height() + 18 + 53 + 21);
    EXPECT_EQ(colourAt(cardRect.center()), QStringLiteral("#ffffff"));
    EXPECT_EQ(colourAt(QPoint(cardRect.center().x(), cardRect.top())), QStringLiteral("#e9e1f1"));

    auto* install = installButton();
    const QPoint installAt = install->mapTo(view.get(), QPoint(0, 0));
    EXPECT_EQ(installAt.y(), cardRect.bottom() + 1 + 22);
    // The install button's right edge sits 28 px from the window's right edge, at 392.
    EXPECT_EQ(installAt.x() + install->width(), 420 - 28);
    EXPECT_GE(install->width(), 84);
    EXPECT_EQ(colourAt(installAt + QPoint(install->width() / 2, 3)), QStringLiteral("#7350b5"));
    auto* later = child<QPushButton>("later-button");
    EXPECT_EQ(later->mapTo(view.get(), QPoint(0, 0)).x() + later->width() + 8, installAt.x());
}

TEST_F(UpdateViewTest, EmptyCardIsPaddingAndBorderOnly) {
    open();
    answerCheck(0, Json(nullptr));
    view->show();
    QApplication::processEvents();
    // With the card empty and both rows hidden, its height is only 2 × (20 + 1) = 42.
    EXPECT_EQ(child<QWidget>("status-card")->height(), 2 * (20 + 1));
}

// roundedKib rounds to the nearest KiB with halves going up: 511 gives 0, 512 gives 1, 1535 gives
// 1, 1536 gives 2. For the largest uint64 the exact value is just under 2^54, and the result is
// 2^54 with no overflow.
TEST(UpdateViewText, KilobytesOfThePart) {
    struct Case {
        std::uint64_t bytes;
        std::uint64_t kib;
    };
    const Case cases[] = {{0, 0},
                          {511, 0},
                          {512, 1},
                          {1023, 1},
                          {1024, 1},
                          {1535, 1},
                          {1536, 2},
                          {16384, 16},
                          {16895, 16},
                          {16896, 17},
                          {std::numeric_limits<std::uint64_t>::max(), (std::uint64_t{1} << 54)}};
    for (const Case& c : cases) {
        EXPECT_EQ(roundedKib(c.bytes), c.kib) << c.bytes;
    }
}

// notesForDisplay caps notes at 500 lines and kMaxShownNotesChars characters; past either bound it
// keeps what fits, ending in an ellipsis, so the result never exceeds either bound.
TEST(UpdateViewText, NotesAreBoundedForDisplay) {
    const QString e(QChar(0x2026));
    auto lines = [](int count, const QString& lineBreak = QStringLiteral("\n")) {
        QStringList list;
        for (int i = 1; i <= count; ++i) {
            list << QString::number(i);
        }
        return list.join(lineBreak);
    };
    // A string of exactly kMaxShownNotesChars letters, the most that is shown unchanged.
    const QString letters(kMaxShownNotesChars, QLatin1Char('a'));
    // An emoji (a surrogate pair) and an accented letter (e + U+0301) that
    // the length bound would split.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x90\xB1");
    const QString accent = QStringLiteral("e") + QChar(0x0301);
    // Two short of the bound, so a plain cut would keep one code unit of the pair or the cluster
    // that follows.
    const QString beforeCut(kMaxShownNotesChars - 2, QLatin1Char('a'));
    struct Case {
        const char* name;
        QString notes;
        QString shown;
    };
    // 501 lines become the first 499 lines, a line break in the text's own style (LF, CR LF or CR)
    // and the ellipsis, 500 lines in all; 500 line breaks are 501 lines and are cut the same way.
    // One letter past the length bound keeps bound − 1 letters plus the ellipsis. A surrogate pair
    // or an e with a combining mark at the cut is dropped whole rather than split.
    const std::vector<Case> cases = {
        {"short", QStringLiteral("一\n二"), QStringLiteral("一\n二")},
        {"empty", QString(), QString()},
        {"500 lines", lines(500), lines(500)},
        {"501 lines", lines(501), lines(499) + QStringLiteral("\n") + e},
        {"501 lines ending in CR LF", lines(501, QStringLiteral("\r\n")),
         lines(499, QStringLiteral("\r\n")) + QStringLiteral("\r\n") + e},
        {"501 lines ending in CR", lines(501, QStringLiteral("\r")),
         lines(499, QStringLiteral("\r")) + QStringLiteral("\r") + e},
        {"500 line breaks", QString(500, QLatin1Char('\n')), QString(499, QLatin1Char('\n')) + e},
        {"at the length bound", letters, letters},
        {"one past the length bound", letters + QLatin1Char('b'),
         letters.left(letters.size() - 1) + e},
        {"a surrogate pair at the cut", beforeCut + emoji + QStringLiteral("zz"), beforeCut + e},
        {"a combining mark at the cut", beforeCut + accent + QStringLiteral("zz"), beforeCut + e},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = notesForDisplay(c.notes);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(shown.size(), kMaxShownNotesChars);
    }
}

// progressMessage maps each event to a message or to nothing. Started shows the same text whether
// contentLength is null or a number. A negative or missing chunkLength, missing data, a lowercase
// event name, a missing event or a non-object yields nullopt, and the view then keeps its previous
// message.
TEST(UpdateViewText, ProgressMessages) {
    struct Case {
        const char* json;
        std::optional<QString> text;
    };
    const std::vector<Case> cases = {
        {R"({"event":"Started","data":{"contentLength":null}})", kStarted},
        {R"({"event":"Started","data":{"contentLength":123}})", kStarted},
        {R"({"event":"Progress","data":{"chunkLength":16384}})",
         QStringLiteral("更新包下载中... +16 KB")},
        {R"({"event":"Progress","data":{"chunkLength":0}})",
         QStringLiteral("更新包下载中... +0 KB")},
        {R"({"event":"Finished"})", kFinished},
        {R"({"event":"Progress","data":{"chunkLength":-5}})", std::nullopt},
        {R"({"event":"Progress","data":{}})", std::nullopt},
        {R"({"event":"Progress"})", std::nullopt},
        {R"({"event":"progress","data":{"chunkLength":1}})", std::nullopt},
        {R"({"data":{"chunkLength":1}})", std::nullopt},
        {R"("Finished")", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressMessage(Json::parse(c.json)), c.text) << c.json;
    }
}

}  // namespace
}  // namespace tuffle
