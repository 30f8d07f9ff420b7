/*
 * Looks up an action's key binding in the stored keyboard-shortcuts option and formats it for
 * display. The option text is read from the engine on every call, but it is parsed only when it
 * differs from the text cached in a per-window registry object. A failed parse is cached as well,
 * so bad text is not parsed again until it changes.
 */
#include "common/shortcut_display.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QObject>

#include <memory>

#include "common/keyboard_shortcuts.h"
#include "common/object_registry.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

namespace {

// The last option text and what it decoded to (nothing for a failure or no object).
class ShortcutDisplayCache final : public QObject {
public:
    std::optional<QString> text;
    std::optional<QJsonObject> decoded;

    // The cache is created and handed to the registry on first use; later calls get the same
    // object.
    static ShortcutDisplayCache& of(WindowContext& ctx)
    {
        if (auto* cache = ctx.registry().find<ShortcutDisplayCache>()) {
            return *cache;
        }
        return *ctx.registry().adopt(std::make_unique<ShortcutDisplayCache>());
    }
};

} // namespace

std::optional<QString> ShortcutDisplay::formatFor(WindowContext& ctx, const QString& actionId, bool requireEnabled)
{
    const QString text = ctx.engine().mainGetLocalOption(QStringLiteral("keyboard-shortcuts"));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    ShortcutDisplayCache& cache = ShortcutDisplayCache::of(ctx);
    if (cache.text != text) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        cache.decoded = error.error == QJsonParseError::NoError && doc.isObject() ? std::optional(doc.object())
                                                                                  : std::nullopt;
        cache.text = text;
    }
    if (!cache.decoded) {
        return std::nullopt;
    }
    const QJsonObject& settings = *cache.decoded;
    // "enabled" must be exactly the boolean true; a string "true" or a missing member counts as
    // off, and "pass_through" set to true also hides the binding.
    if (requireEnabled && (settings.value(u"enabled") != QJsonValue(true) || settings.value(u"pass_through") == QJsonValue(true))) {
        return std::nullopt;
    }
    // Bindings are scanned in stored order, so when an action has several bindings the first one
    // wins.
    for (const QJsonObject& binding : shortcutBindingMapsFrom(settings.value(u"bindings"))) {
        if (binding.value(u"action").toString() == actionId) {
            return shortcutComboText(shortcutModSetFrom(binding.value(u"mods")), binding.value(u"key").toString());
        }
    }
    return std::nullopt;
}
