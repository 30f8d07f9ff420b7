// A session's shortcut actions: a registry from action id to handler, with refreshers that
// rebuild a toolbar menu (and so its handlers) before the action runs. Every triggered
// shortcut of the session runs through onTriggered, whether the engine recognised it or the
// local dispatcher did.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class FFI;

class ShortcutModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShortcutModel)
public:
    using Handler = std::function<QCoro::Task<void>()>;
    // Shared so that a trigger can tell whether its refresher is still the registered one.
    using Refresher = std::shared_ptr<const std::function<QCoro::Task<void>()>>;

    explicit ShortcutModel(FFI* parent);

    QPointer<FFI> parent;

    // `register` is a keyword: the nearest legal spelling. Nothing once the bundle closed.
    void register_(const QString& actionId, Handler handler);
    // A plain callback as a handler.
    void register_(const QString& actionId, std::function<void()> handler);
    // The toolbar forgets an entry that has no action now.
    void unregister(const QString& actionId);
    void registerRefresher(const QStringList& actionIds, Refresher refresher);
    void clear();

    bool hasHandler(const QString& actionId) const { return m_handlers.contains(actionId); }

    // Runs the action asynchronously: its refresher first (a refresher replaced meanwhile voids
    // the trigger), then, while the bundle is open, the handler registered at that moment.
    // Failures only reach the log.
    void onTriggered(const QString& actionId);

private:
    bool isOpen() const;
    static QCoro::Task<void> run(QPointer<ShortcutModel> self, QString actionId);

    QHash<QString, Handler> m_handlers;
    QHash<QString, Refresher> m_refreshers;
};

// What the local shortcut dispatcher of the bundle's input model fires: the bundle's
// onTriggered while it exists and is open; dropped otherwise.
std::function<void(const QString& action)> localShortcutActionCallback(FFI* bundle);
