/*
 * Implements the URL launcher, the clipboard wrapper and the web-link gate. Each of() looks in the
 * window's registry and, when nothing is there, adopts a default instance that the registry owns
 * for the window's life; a fake registered beforehand is therefore what every caller gets.
 * openWebLink passes text through safeWebUrl before anything reaches the launcher.
 */
#include "common/launcher.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>

#include <memory>

#include "common/object_registry.h"
#include "common/window_context.h"

Q_LOGGING_CATEGORY(lcLauncher, "ondaro.launcher")

void UrlLauncher::open(const QUrl& url)
{
    // A refusal is only logged, without the address; open() has no way to report it to the caller.
    if (!QDesktopServices::openUrl(url)) {
        qCWarning(lcLauncher) << "Failed to open a link with the system's handler";
    }
}

UrlLauncher& UrlLauncher::of(WindowContext& ctx)
{
    auto* found = ctx.registry().find<UrlLauncher>();
    if (!found) {
        found = ctx.registry().adopt(std::make_unique<UrlLauncher>());
    }
    return *found;
}

bool Clipboard::writeText(const QString& text)
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return false;
    }
    clipboard->setText(text);
    // The system may refuse ownership without saying so; reading back is the only report.
    return clipboard->text() == text;
}

std::optional<QString> Clipboard::text() const
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return std::nullopt;
    }
    const QMimeData* data = clipboard->mimeData();
    // No text content gives nothing rather than an empty string, so callers can tell an empty text
    // apart from no text.
    if (!data || !data->hasText()) {
        return std::nullopt;
    }
    return clipboard->text();
}

Clipboard& Clipboard::of(WindowContext& ctx)
{
    auto* found = ctx.registry().find<Clipboard>();
    if (!found) {
        found = ctx.registry().adopt(std::make_unique<Clipboard>());
    }
    return *found;
}

std::optional<QUrl> safeWebUrl(const QString& text)
{
    // Trimmed first so surrounding blanks do not fail the strict parse.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return std::nullopt;
    }
    return url;
}

bool openWebLink(WindowContext& ctx, const QString& text)
{
    const auto url = safeWebUrl(text);
    if (!url) {
        qCDebug(lcLauncher) << "Refused to open a link that is not an http or https address";
        return false;
    }
    UrlLauncher::of(ctx).open(*url);
    return true;
}
