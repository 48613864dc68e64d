/*
 * Runs the update window: it asks the bridge for an update check as soon as it is built, and on
 * the install button it checks again, then downloads and installs the offered release by its rid
 * and asks the host to restart. Both checks go through takeUpdate, which sorts the answer with
 * readCheck and, for every outcome but an installable update, settles the window with a message.
 * The phase, m_installing, the target version and the notes are the state that showState paints
 * into the header message, version row, notes paragraph and install button. Each callback checks
 * m_closed, set in closeEvent, so answers arriving after the window closed change nothing.
 */
#include "companion/update_view.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

#include "companion/companion_page.h"
#include "companion/companion_palette.h"
#include "companion/notes_paragraph.h"

namespace tuffle {
namespace {

// Failure texts passed to fail(): kCheckFailed for the first check, kInstallFailed for the second
// check, the install and the restart.
const QString kCheckFailed = QStringLiteral("检查更新失败");
const QString kInstallFailed = QStringLiteral("安装更新失败");
const QString kUpToDate = QStringLiteral("当前已经是最新版本。");
const QString kByPackageManager = QStringLiteral("这份安装由系统的软件包管理器更新。");
const QString kPackageUpToDate =
    QStringLiteral("这份安装由系统的软件包管理器更新，当前已经是最新发布的版本。");
const QString kNeedsAdministrator = QStringLiteral(
    "这份安装需要管理员来更新：它所在的文件夹或其中的更新程序并非只有系统管理员（root）"
    "能修改，以管理员身份运行它并不安全。请把它移到你自己的文件夹中再更新，或请管理员更新。");
const QString kNoAuthenticationAgent = QStringLiteral(
    "系统无法在这里询问管理员密码（没有运行身份验证代理），未做任何更改。"
    "请在带身份验证代理的桌面会话中再试，或请管理员更新。");

const CompanionStyle kStyle{"update-page",
                            "#status-card",
                            "install-button",
                            "QScrollBar:vertical",
                            "QScrollBar",
                            QStringLiteral(R"(
#message { color: {muted}; }
#version-name { color: {rowText}; }
#version-value { color: {accent}; }
)")};

// What a check answered: an update, none, an update this install cannot
// take (an install of the package manager's, or one that needs an
// administrator), or an answer of the wrong shape.
enum class CheckOutcome { Update, None, PackageManaged, NeedsAdministrator, Malformed };

// Returns "" when the answer is not an object, lacks the key or holds a non-string there; callers
// compare the result to fixed reason words, so "" means no reason.
std::string reasonIn(const Json& answer, const char* key) {
    if (!answer.is_object()) {
        return {};
    }
    const auto reason = answer.find(key);
    return reason != answer.end() && reason->is_string() ? reason->get<std::string>()
                                                         : std::string();
}

// A null answer means no update. A package-manager refusal wins over everything else and needs
// only an optional version string. Every other answer needs an unsigned rid and a string version,
// or it is Malformed. For example, {"rid":7,"version":"1.2","cannotInstall":"needs-administrator"}
// yields NeedsAdministrator with rid 7 and version "1.2".
CheckOutcome readCheck(const Json& answer, UpdateOffer& found) {
    if (answer.is_null()) {
        return CheckOutcome::None;
    }
    if (!answer.is_object()) {
        return CheckOutcome::Malformed;
    }
    if (reasonIn(answer, "cannotInstall") == "package-manager") {
        const auto version = answer.find("version");
        found.version = version != answer.end() && version->is_string()
                            ? QString::fromStdString(version->get<std::string>())
                            : QString();
        return CheckOutcome::PackageManaged;
    }
    const auto rid = answer.find("rid");
    const auto version = answer.find("version");
    if (rid == answer.end() || !rid->is_number_unsigned() || version == answer.end() ||
        !version->is_string()) {
        return CheckOutcome::Malformed;
    }
    found.rid = rid->get<std::uint64_t>();
    found.version = QString::fromStdString(version->get<std::string>());
    // Notes stay empty when the body is missing or is not a string.
    found.notes.reset();
    if (const auto body = answer.find("body"); body != answer.end() && body->is_string()) {
        found.notes = notesForDisplay(QString::fromStdString(body->get<std::string>()));
    }
    return reasonIn(answer, "cannotInstall") == "needs-administrator"
               ? CheckOutcome::NeedsAdministrator
               : CheckOutcome::Update;
}

}  // namespace

// Scans at most kMaxShownNotesChars characters for line breaks, counting "\r\n" as one. When the
// break count reaches kMaxShownNotesLines, the text is cut just after the previous break. If the
// line bound were 3, "a\nb\nc\nd" reaches its third break after c and yields "a\nb\n" plus the
// ellipsis.
QString notesForDisplay(const QString& notes) {
    const QChar ellipsis(0x2026);
    // Only what the length bound could keep is looked at.
    const qsizetype scanEnd = std::min<qsizetype>(notes.size(), kMaxShownNotesChars);
    int breaks = 0;
    qsizetype keptEnd = 0;  // just past the last line break that may stay
    for (qsizetype i = 0; i < scanEnd; ++i) {
        const QChar c = notes.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) {
            continue;
        }
        if (c == QLatin1Char('\r') && i + 1 < notes.size() &&
            notes.at(i + 1) == QLatin1Char('\n')) {
            ++i;
        }
        if (++breaks == kMaxShownNotesLines) {
            // A line follows the last line the window may show: keep one
            // line fewer and put the ellipsis on the last.
            return notes.left(keptEnd) + ellipsis;
        }
        keptEnd = i + 1;
    }
    // Text within the character bound that did not reach the line bound is returned unchanged.
    if (notes.size() <= kMaxShownNotesChars) {
        return notes;
    }
    // Longer text is cut at a grapheme boundary at or before position kMaxShownNotesChars - 1. The
    // kept part plus the ellipsis therefore fits the bound and never splits a user-perceived
    // character. toPreviousBoundary gives -1 when no boundary precedes, hence the clamp to 0.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, notes);
    characters.setPosition(kMaxShownNotesChars - 1);
    const qsizetype cut = characters.isAtBoundary()
                              ? characters.position()
                              : std::max<qsizetype>(0, characters.toPreviousBoundary());
    return notes.left(cut) + ellipsis;
}

// Rounds half up: 1535 bytes give 1 + 0 = 1 and 1536 bytes give 1 + 1 = 2. Dividing first avoids
// the sum that adding 512 to the byte count could overflow.
std::uint64_t roundedKib(std::uint64_t bytes) {
    // Without overflow for any length.
    return bytes / 1024 + (bytes % 1024 >= 512 ? 1 : 0);
}

// Returns nullopt for an event of unknown shape or kind, which onProgress then ignores. A Progress
// event shows its chunk size, so a chunkLength of 2048 reads "+2 KB".
std::optional<QString> progressMessage(const Json& event) {
    if (!event.is_object()) {
        return std::nullopt;
    }
    const auto name = event.find("event");
    if (name == event.end() || !name->is_string()) {
        return std::nullopt;
    }
    const std::string& kind = name->get_ref<const std::string&>();
    if (kind == "Started") {
        return QStringLiteral("更新包下载中...");
    }
    if (kind == "Finished") {
        return QStringLiteral("安装完成，准备重启应用...");
    }
    if (kind != "Progress") {
        return std::nullopt;
    }
    const auto data = event.find("data");
    if (data == event.end() || !data->is_object()) {
        return std::nullopt;
    }
    const auto length = data->find("chunkLength");
    if (length == data->end() || !length->is_number_unsigned()) {
        return std::nullopt;
    }
    return QStringLiteral("更新包下载中... +%1 KB")
        .arg(QString::number(roundedKib(length->get<std::uint64_t>())));
}

// showState paints the checking message before the first check is sent, with the version row and
// notes hidden until an answer fills them.
UpdateView::UpdateView(ViewContext context)
    : CompanionWindow(config::kUpdateWindow),
      m_bridge(std::move(context.bridge)),
      m_label(m_bridge->label()),
      m_message(QStringLiteral("正在检查最新版本...")) {
    setObjectName(QStringLiteral("update-view"));
    styleCompanionView(*this, companionStyleSheet(kStyle));
    addCompanionScrollArea(*this, buildPage());

    showState();
    m_bridge->updateCheck([this](const Result<Json>& answer) { onFirstCheck(answer); });
}

UpdateView::~UpdateView() = default;

QWidget* UpdateView::buildPage() {
    // Built top to bottom (arguments would be evaluated in any order).
    QWidget* header = buildHeader();
    QWidget* card = buildCard();
    return companionPage("update-page", header, {card}, buildFooter());
}

QWidget* UpdateView::buildHeader() {
    // The message label is created before the header, because the header lays it out.
    m_messageLabel = companionLabel(QString(), "message", companionFont(11), nullptr);
    m_messageLabel->setWordWrap(true);
    return companionHeader(QStringLiteral("↑"), QString::fromUtf8(config::kUpdateWindow.title),
                           m_messageLabel);
}

QWidget* UpdateView::buildCard() {
    QWidget* card = companionCard("status-card", nullptr);
    auto* layout = card->layout();

    // showState keeps this row hidden until a non-empty target version is known.
    m_versionRow = new QWidget(card);
    m_versionRow->setObjectName(QStringLiteral("version-row"));
    auto* row = new QHBoxLayout(m_versionRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(companionLabel(QStringLiteral("目标版本"), "version-name",
                                  companionFont(12, QFont::Bold), m_versionRow));
    row->addStretch(1);
    // Texts from the release manifest are never read as markup.
    m_versionValue =
        companionLabel(QString(), "version-value", companionFont(12, QFont::Bold), m_versionRow);
    m_versionValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_versionValue);
    layout->addWidget(m_versionRow);

    // Like the version row, this paragraph is shown only while notes are non-empty.
    m_notesParagraph = new NotesParagraph(card);
    m_notesParagraph->setObjectName(QStringLiteral("notes"));
    m_notesParagraph->setFont(companionFont(11));
    m_notesParagraph->setColor(palette::kMuted);
    m_notesParagraph->setLineHeightFactor(1.6);
    layout->addWidget(m_notesParagraph);
    return card;
}

QWidget* UpdateView::buildFooter() {
    QWidget* footer = companionFooter();
    QPushButton* later = addFooterButton(footer, QStringLiteral("稍后"), "later-button");
    m_installButton = addFooterButton(footer, QStringLiteral("立即更新"), "install-button", true);
    // The later button and Escape both ask the host to close the window and leave the phase as it
    // is.
    QObject::connect(later, &QPushButton::clicked, this, [this] { this->later(); });
    QObject::connect(m_installButton, &QPushButton::clicked, this, [this] { install(); });
    setEscapeAction([this] { this->later(); });
    return footer;
}

// Yields an offer only for an installable update. Every other outcome ends the flow in Done or
// Error here, and a failed bridge result counts as Malformed and shows `failure`. Once the window
// has closed it returns nothing and touches no widget.
std::optional<UpdateOffer> UpdateView::takeUpdate(const Result<Json>& answer,
                                                  const QString& failure) {
    if (m_closed) {
        return std::nullopt;
    }
    UpdateOffer found{};
    const CheckOutcome outcome =
        answer.ok() ? readCheck(answer.value(), found) : CheckOutcome::Malformed;
    switch (outcome) {
        case CheckOutcome::Update:
            return found;
        case CheckOutcome::None:
            setPhase(Phase::Done, kUpToDate);
            return std::nullopt;
        // Sets the version for display but keeps any earlier notes, and stays in Done, so no
        // install is offered.
        case CheckOutcome::PackageManaged:
            // Never "the newest" when a newer release exists, and nothing
            // to install: the package manager updates this install.
            if (found.version.isEmpty()) {
                setPhase(Phase::Done, kPackageUpToDate);
            } else {
                m_targetVersion = found.version;
                setPhase(Phase::Done, QStringLiteral("已发布新版本 ") + found.version +
                                          QStringLiteral("。") + kByPackageManager +
                                          QStringLiteral("请用它来更新。"));
            }
            return std::nullopt;
        // Records the version and notes so the user can read them. Done keeps the install button
        // disabled.
        case CheckOutcome::NeedsAdministrator:
            m_targetVersion = found.version;
            m_notes = found.notes;
            setPhase(Phase::Done, QStringLiteral("发现新版本 ") + found.version +
                                      QStringLiteral("。") + kNeedsAdministrator);
            return std::nullopt;
        case CheckOutcome::Malformed:
            fail(failure);
            return std::nullopt;
    }
    // Reached only if the outcome held a value outside the enum.
    return std::nullopt;
}

// Only an installable update moves the window to Ready, which is the one phase that enables the
// install button.
void UpdateView::onFirstCheck(const Result<Json>& answer) {
    const std::optional<UpdateOffer> found = takeUpdate(answer, kCheckFailed);
    if (!found) {
        return;
    }
    m_targetVersion = found->version;
    m_notes = found->notes;
    setPhase(Phase::Ready, QStringLiteral("发现新版本 ") + found->version);
}

void UpdateView::install() {
    // One flow only: the phase stays "ready" until the second check answers,
    // so the flow's own mark refuses the clicks in between.
    if (m_closed || m_phase != Phase::Ready || m_installing) {
        return;
    }
    // showState disables the button at once; nothing in this flow clears the mark afterwards.
    m_installing = true;
    showState();
    m_bridge->updateCheck([this](const Result<Json>& answer) { onSecondCheck(answer); });
}

// The second check re-reads the offer, so the install uses the rid of this answer, not that of the
// first check. If the release has gone or become uninstallable, takeUpdate settles the window
// instead.
void UpdateView::onSecondCheck(const Result<Json>& answer) {
    const std::optional<UpdateOffer> found = takeUpdate(answer, kInstallFailed);
    if (!found) {
        return;
    }
    setPhase(Phase::Downloading, QStringLiteral("正在下载并安装更新..."));
    // Progress events go to onProgress and the final result to onInstalled.
    m_bridge->updateDownloadAndInstall(
        found->rid, [this](const Json& event) { onProgress(event); },
        [this](const Result<Json>& done) { onInstalled(done); });
}

// Events arriving after the phase left Downloading, such as after a failure, are dropped.
void UpdateView::onProgress(const Json& event) {
    if (m_closed || m_phase != Phase::Downloading) {
        return;
    }
    if (const auto text = progressMessage(event)) {
        m_message = *text;
        showState();
    }
}

// A successful result can still carry a notInstalled reason. Known reasons get their own text and
// any other non-empty reason gets the generic one. Only an empty reason leads to the restart, and
// a failed restart is shown only while the window is open.
void UpdateView::onInstalled(const Result<Json>& answer) {
    if (m_closed) {
        return;
    }
    if (!answer.ok()) {
        fail(kInstallFailed);
        return;
    }
    // Nothing was installed, for a reason the user can act on.
    const std::string notInstalled = reasonIn(answer.value(), "notInstalled");
    if (notInstalled == "no-authentication-agent") {
        fail(kNoAuthenticationAgent);
        return;
    }
    if (notInstalled == "needs-administrator") {
        fail(kNeedsAdministrator);
        return;
    }
    if (!notInstalled.empty()) {
        fail(kInstallFailed);
        return;
    }
    m_bridge->restart([this](const VoidResult& restarted) {
        if (!m_closed && !restarted.ok()) {
            fail(kInstallFailed);
        }
    });
}

void UpdateView::later() {
    m_bridge->close(m_label);
}

void UpdateView::fail(const QString& text) {
    setPhase(Phase::Error, text);
}

// Every state change goes through here or through the progress handler, so the widgets always
// mirror the fields after showState.
void UpdateView::setPhase(Phase phase, const QString& message) {
    m_phase = phase;
    m_message = message;
    showState();
}

// The version row and notes are hidden when their value is absent or empty. The install button is
// enabled only in Ready before an install has started.
void UpdateView::showState() {
    m_messageLabel->setText(m_message);
    const bool version = m_targetVersion && !m_targetVersion->isEmpty();
    m_versionValue->setText(version ? *m_targetVersion : QString());
    m_versionRow->setVisible(version);
    const bool notes = m_notes && !m_notes->isEmpty();
    m_notesParagraph->setText(notes ? *m_notes : QString());
    m_notesParagraph->setVisible(notes);
    m_installButton->setEnabled(m_phase == Phase::Ready && !m_installing);
}

// m_closed is set before the base handler runs, so bridge answers that arrive during or after the
// close are ignored.
void UpdateView::closeEvent(QCloseEvent* event) {
    m_closed = true;
    CompanionWindow::closeEvent(event);
}

// Moves the view context into a new UpdateView, which takes over the bridge.
std::unique_ptr<QWidget> makeUpdateView(ViewContext context) {
    return std::make_unique<UpdateView>(std::move(context));
}

}  // namespace tuffle
