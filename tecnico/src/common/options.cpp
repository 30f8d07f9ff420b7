/*
 * Qt-facing wrappers over option_rules. Each function reaches the engine through the window
 * context and converts QString keys and values to std::string for the rule functions, then back
 * again. Reads come in awaited and synchronous forms. Writes hand back the engine's task, so the
 * caller chooses whether to await it. The default-option texts follow the context's custom-client
 * flag, and the built-in checks compare the engine's built-in option with "Y".
 */
#include "common/options.h"

#include "common/detached.h"
#include "common/option_rules.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

namespace {

using option_rules::DefaultOption;

QString defaultText(WindowContext& ctx, DefaultOption which)
{
    const std::string_view v = option_rules::defaultOptionText(which, ctx.isCustomClient());
    // The view carries its own length, and passing the size keeps the conversion from relying on a
    // terminating zero.
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

bool buildinIsYes(WindowContext& ctx, const QString& key)
{
    // An exact comparison, so "y" or an unset built-in counts as not set.
    return ctx.engine().mainGetBuildinOption(key) == QLatin1String("Y");
}

} // namespace

bool option2bool(const QString& key, const QString& value)
{
    // toStdString encodes as UTF-8, so the rules' comparisons against ASCII texts such as "Y" and
    // "N" behave as they would on the QString.
    return option_rules::option2bool(key.toStdString(), value.toStdString());
}

QString bool2option(WindowContext& ctx, const QString& key, bool value)
{
    return QString::fromStdString(option_rules::bool2option(key.toStdString(), value, isCustomClient(ctx)));
}

QCoro::Task<bool> mainGetBoolOption(WindowContext& ctx, QString key)
{
    // key is taken by value because the coroutine uses it again after the co_await, when a
    // caller's reference might no longer be valid.
    const QString value = co_await ctx.engine().mainGetOption(key);
    co_return option2bool(key, value);
}

bool mainGetBoolOptionSync(WindowContext& ctx, const QString& key)
{
    return option2bool(key, ctx.engine().mainGetOptionSync(key));
}

QCoro::Task<void> mainSetBoolOption(WindowContext& ctx, const QString& key, bool value)
{
    // This is not a coroutine: the option text is built before returning, and the engine's task is
    // handed back as it is.
    return ctx.engine().mainSetOption(key, bool2option(ctx, key, value));
}

bool mainGetLocalBoolOptionSync(WindowContext& ctx, const QString& key)
{
    return option2bool(key, ctx.engine().mainGetLocalOption(key));
}

QCoro::Task<void> mainSetLocalBoolOption(WindowContext& ctx, const QString& key, bool value)
{
    return ctx.engine().mainSetLocalOption(key, bool2option(ctx, key, value));
}

bool mainGetPeerBoolOptionSync(WindowContext& ctx, const QString& peerId)
{
    const QString key = QStringLiteral("allow-wayland-keyboard");
    // The "allow-" read rule applies, so the peer option is on only for exactly "Y".
    return option2bool(key, ctx.engine().mainGetPeerOptionSync(peerId, key));
}

bool isOptionFixed(WindowContext& ctx, const QString& key)
{
    return ctx.engine().mainIsOptionFixed(key);
}

bool isCustomClient(WindowContext& ctx)
{
    return ctx.isCustomClient();
}

QString defaultOptionYes(WindowContext& ctx) { return defaultText(ctx, DefaultOption::Yes); }
QString defaultOptionNo(WindowContext& ctx) { return defaultText(ctx, DefaultOption::No); }
QString defaultOptionLang(WindowContext& ctx) { return defaultText(ctx, DefaultOption::Lang); }
QString defaultOptionTheme(WindowContext& ctx) { return defaultText(ctx, DefaultOption::Theme); }
QString defaultOptionWhitelist(WindowContext& ctx) { return defaultText(ctx, DefaultOption::Whitelist); }
QString defaultOptionApproveMode(WindowContext& ctx) { return defaultText(ctx, DefaultOption::ApproveMode); }
QString defaultOptionAccessMode(WindowContext& ctx) { return defaultText(ctx, DefaultOption::AccessMode); }

bool whitelistNotEmpty(WindowContext& ctx)
{
    // The lookup is synchronous, and "" and "," both count as an empty list.
    return option_rules::listOptionNotEmpty(ctx.engine().mainGetOptionSync(QStringLiteral("whitelist")).toStdString());
}

bool idWhitelistNotEmpty(WindowContext& ctx)
{
    return option_rules::listOptionNotEmpty(
        ctx.engine().mainGetOptionSync(QStringLiteral("id-whitelist")).toStdString());
}

bool isUnlockPinDisabled(WindowContext& ctx)
{
    return buildinIsYes(ctx, QStringLiteral("disable-unlock-pin"));
}

bool isChangeIdDisabled(WindowContext& ctx)
{
    return buildinIsYes(ctx, QStringLiteral("disable-change-id"));
}

bool isChangePermanentPasswordDisabled(WindowContext& ctx)
{
    return buildinIsYes(ctx, QStringLiteral("disable-change-permanent-password"));
}

QCoro::Task<void> start_service(WindowContext& ctx, bool start)
{
    // "stop-service" is an off-unless-yes key, so start=true writes the "No" default text: "" in a
    // normal build, "N" in a custom client.
    runDetached(mainSetBoolOption(ctx, QStringLiteral("stop-service"), !start),
                QStringLiteral("Failed to set the option stop-service: "));
    co_return;
}

QCoro::Task<bool> callMainCheckSuperUserPermission(WindowContext& ctx)
{
    // Forwards the engine's task without awaiting it.
    return ctx.engine().mainCheckSuperUserPermission();
}
