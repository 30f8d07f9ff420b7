/*
 * Wraps a window's content in a column with no margins. On rebuild it walks every widget under
 * that content and sends each one the registered rebuild event. of() climbs the parent chain to
 * find the enclosing wrapper. rebuild logs the window id, refreshes the content tree, updates the
 * system window theme, and then repaints the wrapper itself.
 */
#include "utils/refresh_wrapper.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include "common/window_context.h"
#include "utils/window_reload.h"

Q_LOGGING_CATEGORY(lcRefresh, "ondaro.refresh")

namespace {

// sendEvent delivers the event at once, so each widget has handled it before its children are
// visited. Only QWidget children are followed down the tree.
void rebuildWidget(QWidget* widget)
{
    QEvent event(RefreshWrapper::rebuildEventType());
    QCoreApplication::sendEvent(widget, &event);
    widget->update();
    for (QObject* child : widget->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            rebuildWidget(w);
        }
    }
}

} // namespace

RefreshWrapper::RefreshWrapper(WindowContext& ctx, const Builder& builder, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A null builder, or a builder that returns null, leaves the wrapper empty, and rebuild then
    // skips the content walk.
    m_content = builder ? builder(this) : nullptr;
    if (m_content) {
        layout->addWidget(m_content);
    }
}

QEvent::Type RefreshWrapper::rebuildEventType()
{
    // The static makes registerEventType run once, so every caller compares against the same type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

RefreshWrapper* RefreshWrapper::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // The starting widget counts as well, so passing a wrapper returns that wrapper.
        if (auto* wrapper = qobject_cast<RefreshWrapper*>(const_cast<QWidget*>(w))) {
            return wrapper;
        }
    }
    qCDebug(lcRefresh) << "RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?";
    return nullptr;
}

void RefreshWrapper::rebuild()
{
    const std::optional<int> id = m_ctx.launch().currentWindowId;
    qCDebug(lcRefresh).noquote() << QStringLiteral("=====Global State Rebuild (win-%1)=====")
                                        .arg(id ? QString::number(*id) : QStringLiteral("main"));
    if (m_content) {
        rebuildWidget(m_content);
    }
    updateSystemWindowTheme(m_ctx);
    update();
}
