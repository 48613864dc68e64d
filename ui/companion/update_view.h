#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

#include "bridge/bridge.h"
#include "bridge/view_factory.h"
#include "companion/companion_window.h"

class QLabel;
class QPushButton;
class QWidget;

namespace tuffle {

class NotesParagraph;

// The update a check offers, as the window shows it: its handle, version
// and notes (the update service keeps the download details).
struct UpdateOffer {
    std::uint64_t rid = 0;
    QString version;
    std::optional<QString> notes;
};

// The update window's view. When it opens it asks the update service once
// whether a newer release exists and says so; with one, it shows the target
// version and the release notes and offers "立即更新": a second check, then
// the download and installation of what that check found, with progress in
// the header line, then the restart. Host failures are never shown as they
// come: the view shows "检查更新失败" or "安装更新失败" instead. What the user
// can act on is told in its own words: an install of the package manager's
// (whether a newer release exists; never an install), an install that
// needs an administrator, no way to ask for the administrator's password.
class UpdateView final : public CompanionWindow {
public:
    enum class Phase { Checking, Done, Ready, Downloading, Error };

    explicit UpdateView(ViewContext context);
    ~UpdateView() override;

    Phase phase() const { return m_phase; }
    const QString& message() const { return m_message; }
    const std::optional<QString>& targetVersion() const { return m_targetVersion; }
    const std::optional<QString>& notes() const { return m_notes; }
    // Whether an installation flow (second check, download, restart request)
    // has begun; only one may.
    bool installing() const { return m_installing; }

    // "立即更新": runs the installation flow, in phase "ready" only and at
    // most once.
    void install();
    // "稍后": asks the host to close this window, in any phase.
    void later();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildPage();
    QWidget* buildHeader();
    QWidget* buildCard();
    QWidget* buildFooter();

    void onFirstCheck(const Result<Json>& answer);
    void onSecondCheck(const Result<Json>& answer);
    // The update a check's answer announces; for no update, or a failure
    // (shown as `failure`), the view moves to its end phase instead.
    std::optional<UpdateOffer> takeUpdate(const Result<Json>& answer, const QString& failure);
    void onProgress(const Json& event);
    void onInstalled(const Result<Json>& answer);
    void fail(const QString& text);
    void setPhase(Phase phase, const QString& message);
    void showState();

    std::unique_ptr<Bridge> m_bridge;
    std::string m_label;
    Phase m_phase = Phase::Checking;
    std::optional<QString> m_targetVersion;
    std::optional<QString> m_notes;
    QString m_message;
    bool m_closed = false;
    bool m_installing = false;

    QLabel* m_messageLabel = nullptr;
    QWidget* m_versionRow = nullptr;
    QLabel* m_versionValue = nullptr;
    NotesParagraph* m_notesParagraph = nullptr;
    QPushButton* m_installButton = nullptr;
};

// The window text for one download progress message, or nothing for a
// message that is not one of the three known events.
std::optional<QString> progressMessage(const Json& event);

// A part's length in KiB, rounded to the nearest integer, halves up.
std::uint64_t roundedKib(std::uint64_t bytes);

// The most of the release notes the window shows, in UTF-16 code units and
// in lines ("\r\n", "\r" and "\n" each end one), the ellipsis included.
// Laying out text costs time and memory in proportion to its length and
// lines, and the notes come from the server: half a million line breaks
// took seconds and hundreds of megabytes to show.
inline constexpr int kMaxShownNotesChars = 20000;
inline constexpr int kMaxShownNotesLines = 500;

// The release notes as the window shows them: unchanged within both
// bounds, else cut and ended with "…" (on a line of its own when cut by
// lines). A cut never splits a character (a surrogate pair, a base letter
// and its combining marks).
QString notesForDisplay(const QString& notes);

// The view of the window labelled `update`.
std::unique_ptr<QWidget> makeUpdateView(ViewContext context);

}  // namespace tuffle
