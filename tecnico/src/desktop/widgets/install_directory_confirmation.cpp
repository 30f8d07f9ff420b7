/*
 * Decides whether installing into a directory needs the user's confirmation and shows that warning
 * or an inspection error. needsDirectoryWarning compares the target with the current installation
 * path, then checks whether the target exists and holds any entry, throwing on file-system errors.
 * confirmInstallDirectory wraps it in a dialog flow, and InstallDirectoryWarning turns the same
 * check into a label under the path field.
 */
#include "desktop/widgets/install_directory_confirmation.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "common/fixed_colors.h"
#include "common/translate.h"
#include "common/theme.h"
#include "common/window_context.h"
#include "desktop/widgets/update_flow.h"
#include "generated_bridge/talvoren_impl.h"

Q_LOGGING_CATEGORY(lcInstallDirectory, "ondaro.install")

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString& path)
{
    return fs::path(path.toStdU16String());
}

} // namespace

bool needsDirectoryWarning(WindowContext& ctx, const QString& path)
{
    const fs::path target = toPath(path);
    auto& engine = ctx.engine();
    if (engine.mainIsInstalled()) {
        const QString installed = engine.installInstallPath();
        // With an error code, a pair of paths that cannot be compared counts as not equivalent
        // instead of throwing.
        std::error_code ec;
        // One location, whatever the spelling (case, separators, links).
        if (!installed.isEmpty() && fs::equivalent(target, toPath(installed), ec) && !ec) {
            return false;
        }
    }
    // A missing directory needs no warning; exists throws only on an error other than the path not
    // being there.
    if (!fs::exists(target)) {
        return false;
    }
    // A path naming a file fails here, as an error to show.
    return fs::directory_iterator(target) != fs::directory_iterator();
}

QCoro::Task<bool> confirmInstallDirectory(WindowContext& ctx, QPointer<QWidget> page, QString path)
{
    bool needed = false;
    QString failure;
    try {
        needed = needsDirectoryWarning(ctx, path);
    } catch (const fs::filesystem_error& e) {
        failure = QString::fromStdString(e.what());
    }
    // The error is checked before the page: it is logged either way, but the dialog appears only
    // while the page still exists.
    if (!failure.isEmpty()) {
        qCDebug(lcInstallDirectory).noquote() << QStringLiteral("Failed to inspect installation directory: ") + failure;
        if (page) {
            co_await showDirectoryDialog(ctx, failure, true);
        }
        co_return false;
    }
    if (!page) {
        co_return false;
    }
    if (!needed) {
        co_return true;
    }
    const QString message = translate(ctx, QStringLiteral("install-directory-not-empty-tip")) + u'\n' + path;
    const bool go = co_await showDirectoryDialog(ctx, message, false);
    co_return go;
}

InstallDirectoryWarning::InstallDirectoryWarning(WindowContext& ctx, const QString& directoryPath, QWidget* parent)
    : QWidget(parent)
    , m_path(directoryPath)
{
    setObjectName(QStringLiteral("installDirectoryWarning"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QString text;
    bool failed = false;
    try {
        // If the check throws, m_needsWarning stays unset.
        m_needsWarning = needsDirectoryWarning(ctx, m_path);
        if (*m_needsWarning) {
            text = translate(ctx, QStringLiteral("install-directory-not-empty-tip"));
        }
    } catch (const fs::filesystem_error& e) {
        text = translate(ctx, QStringLiteral("Error")) + QStringLiteral(": ") + QString::fromStdString(e.what());
        failed = true;
    }
    // Neither a warning nor an error: the widget hides and keeps zero margins, taking no room
    // under the field.
    if (text.isEmpty()) {
        hide();
        return;
    }
    layout->setContentsMargins(0, 8, 0, 8);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("installDirectoryWarningText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Colours through the style sheet: a palette would lose to the window's.
    if (failed) {
        setTextRole(label, TextRole::error);
    } else {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(fixed_colors::css(fixed_colors::kDarkOrange)));
    }
    layout->addWidget(label);
}
