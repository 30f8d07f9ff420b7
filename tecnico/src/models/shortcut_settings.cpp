/*
 * Reads and writes the window's keyboard-shortcut setting, which the engine keeps as one JSON text
 * under a local option. Reads go through a per-window cache kept in the window's registry. The
 * cache parses the text again only when it differs from the last text parsed, and it keeps both
 * the whole config and its platform copy. Each writer loads the stored object, changes one member,
 * encodes and stores it, then asks the engine to reload its shortcuts. The cache sees the new text
 * on the next read.
 */
#include "models/shortcut_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QObject>

#include <optional>
#include <stdexcept>

#include "common/object_registry.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

namespace {

// The option holds JSON text: storedObject and config read it through the engine, and store writes
// it back.
const QString kOption = QStringLiteral("keyboard-shortcuts");

// The parsed setting and the text it came from; one per window.
class ShortcutConfigCache final : public QObject {
public:
    // Empty until the first config call, so that call always parses, even when the stored text is
    // itself empty.
    std::optional<QString> lastText;
    ShortcutConfig config;
    // `config` narrowed by forPlatform to the current capabilities; the two copies are always
    // rebuilt together.
    ShortcutConfig active;

    // Finds the window's cache in the registry, or makes one on first use and lets the registry
    // adopt it, so each window parses its own copy.
    static ShortcutConfigCache& of(WindowContext& ctx)
    {
        if (auto* cache = ctx.registry().find<ShortcutConfigCache>()) {
            return *cache;
        }
        return *ctx.registry().adopt(std::make_unique<ShortcutConfigCache>());
    }
};

// The stored object, or an empty one for a text that is empty, malformed or no object.
QJsonObject storedObject(WindowContext& ctx)
{
    const QString text = ctx.engine().mainGetLocalOption(kOption);
    if (text.isEmpty()) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Only a parsed object is kept. An array such as "[1]" yields an empty object, so a later
    // setter stores an object holding only its own member.
    return error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

QJsonArray toArray(const QList<QJsonObject>& bindings)
{
    QJsonArray out;
    for (const QJsonObject& b : bindings) {
        out.append(b);
    }
    return out;
}

// The whole object is encoded and stored before the reload, so the engine reloads from the new
// text, and the next config call sees a different text and parses it.
QCoro::Task<void> store(WindowContext& ctx, QJsonObject settings)
{
    co_await ctx.engine().mainSetLocalOption(kOption, encodeShortcutSettings(settings));
    ctx.engine().mainReloadKeyboardShortcuts();
}

} // namespace

ShortcutConfig ShortcutSettings::config(WindowContext& ctx, bool active)
{
    ShortcutConfigCache& cache = ShortcutConfigCache::of(ctx);
    const QString text = ctx.engine().mainGetLocalOption(kOption);
    // Compares the full text with the last parsed one; an equal text returns the cached copies
    // without parsing.
    if (cache.lastText != text) {
        cache.config = ShortcutConfig::parse(text);
        cache.active = cache.config.forPlatform(currentPlatformCapabilities());
        cache.lastText = text;
    }
    return active ? cache.active : cache.config;
}

bool ShortcutSettings::isEnabled(WindowContext& ctx)
{
    return config(ctx).enabled();
}

bool ShortcutSettings::isPassThrough(WindowContext& ctx)
{
    return config(ctx).passThrough();
}

QCoro::Task<void> ShortcutSettings::setEnabled(WindowContext& ctx, bool value)
{
    QJsonObject settings = storedObject(ctx);
    settings.insert(QStringLiteral("enabled"), value);
    // Seeding happens only when turning on. Turning off with stored bindings still goes through
    // the sanitising branch below.
    if (value && shouldSeedDefaultShortcutBindings(settings)) {
        QJsonParseError error{};
        const QJsonDocument defaults =
            QJsonDocument::fromJson(ctx.engine().mainGetDefaultKeyboardShortcuts().toUtf8(), &error);
        // Thrown before store runs, so the option keeps its old text.
        if (error.error != QJsonParseError::NoError || !defaults.isArray()) {
            throw std::runtime_error("the default keyboard shortcuts are not a JSON list");
        }
        settings.insert(QStringLiteral("bindings"),
                        toArray(filterDefaultBindingsForPlatform(defaults.array(), currentPlatformCapabilities())));
    } else if (settings.contains(u"bindings")) {
        // Rewrites the stored bindings through shortcutBindingMapsFrom, so both turning on with
        // bindings already present and turning off keep them sanitised.
        settings.insert(QStringLiteral("bindings"), toArray(shortcutBindingMapsFrom(settings.value(u"bindings"))));
    }
    co_await store(ctx, settings);
}

QCoro::Task<void> ShortcutSettings::setPassThrough(WindowContext& ctx, bool value)
{
    QJsonObject settings = storedObject(ctx);
    // Every other member is kept as storedObject returned it.
    settings.insert(QStringLiteral("pass_through"), value);
    co_await store(ctx, settings);
}

ShortcutPlatformCapabilities ShortcutSettings::currentPlatformCapabilities()
{
    return {};
}
