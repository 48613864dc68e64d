#include "companion_window.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tuffle {

CompanionWindow::CompanionWindow(const QString& title, QSize contentSize)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint) {
    setWindowTitle(title);
    setFixedSize(contentSize);
}

namespace {

std::unique_ptr<QWidget> placeholder(const QString& title, QSize size) {
    auto window = std::make_unique<CompanionWindow>(title, size);
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLabel(title, window.get()), 0, Qt::AlignCenter);
    return window;
}

}  // namespace

std::unique_ptr<QWidget> makeSettingsView() {
    return placeholder(QStringLiteral("Tuffle 设置"), {360, 620});
}

std::unique_ptr<QWidget> makeUpdateView() {
    return placeholder(QStringLiteral("Tuffle 更新"), {420, 380});
}

}  // namespace tuffle
