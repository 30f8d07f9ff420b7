/*
 * Answers platform questions for the window. It maps Windows build numbers to releases and keeps
 * the incoming-only home size as a property of the window context. It also asks the engine for
 * printer names, filters them and lists the logo files to try.
 */
#include "common/platform_info.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

#include "common/common_log.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/state_model.h"

WindowsTarget getWindowsTarget(quint32 buildNumber)
{
    // The first build of each release, newest first.
    static constexpr std::pair<quint32, WindowsTarget> kFirstBuilds[] = {
        {22000, WindowsTarget::w11}, {10240, WindowsTarget::w10}, {9600, WindowsTarget::w8_1},
        {9200, WindowsTarget::w8},   {7601, WindowsTarget::w7},   {6002, WindowsTarget::vista},
    };
    // The first threshold the number reaches wins: 19045 gives w10, 9600 gives w8_1, and anything
    // under 6002 gives xp.
    for (const auto& [firstBuild, target] : kFirstBuilds) {
        if (buildNumber >= firstBuild) {
            return target;
        }
    }
    return WindowsTarget::xp;
}

bool kUseCompatibleUiMode(const WindowContext& ctx)
{
    return getWindowsTarget(ctx.windowsBuildNumber()) == WindowsTarget::w7;
}

QSize getIncomingOnlyHomeSize()
{
    // The page is 280 x 350; the Windows frame adds 11 x 38.
    return QSize(280 + 11, 350 + 38);
}

namespace {
// The context's property name for the stored home size; only the two functions below read or write
// it.
constexpr const char* kHomeSizeProperty = "imcomingOnlyHomeSize";
}

QSize imcomingOnlyHomeSize(const WindowContext& ctx)
{
    const QVariant stored = ctx.property(kHomeSizeProperty);
    // An unset property gives the default size; a stored value is converted with toSize.
    return stored.isValid() ? stored.toSize() : QSize(280, 350);
}

void setImcomingOnlyHomeSize(WindowContext& ctx, QSize size)
{
    ctx.setProperty(kHomeSizeProperty, size);
}

QSize getIncomingOnlyHomeSize(const WindowContext& ctx)
{
    // Adds the same 11 × 38 frame as the variant without a context.
    return imcomingOnlyHomeSize(ctx) + QSize(11, 38);
}

QSize getIncomingOnlySettingsSize()
{
    return QSize(768, 600);
}

QStringList getPrinterNames(WindowContext& ctx)
{
    const QString answer = ctx.engine().mainGetPrinterNames();
    if (answer.isEmpty()) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        // The log names the parse error, or "not a list" for valid JSON of another shape.
        const QString why = error.error != QJsonParseError::NoError ? error.errorString()
                                                                    : QStringLiteral("not a list");
        qCDebug(lcCommon).noquote() << QStringLiteral("failed to parse printer names, err: ") + why;
        return {};
    }
    const QString ownPrinter = ctx.engine().mainGetAppNameSync() + QStringLiteral(" Printer");
    QStringList names;
    for (const auto& v : doc.array()) {
        const QString name = v.toString();
        // Entries that are not strings are skipped; the own printer is dropped only on an exact,
        // case-sensitive match of the app name plus " Printer".
        if (v.isString() && name != ownPrinter) {
            names << name;
        }
    }
    return names;
}

bool isInputSourceUi(WindowContext& ctx)
{
    return ctx.stateGlobal().getInputSource() == QLatin1String("Input source 2");
}

QStringList logoAssetCandidates(bool darkTheme)
{
    // The theme's own file comes first, then the shared one.
    return {darkTheme ? QStringLiteral("assets/logo_dark.png") : QStringLiteral("assets/logo_light.png"),
            QStringLiteral("assets/logo.png")};
}
