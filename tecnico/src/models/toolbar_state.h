// The three choices about a session tab's floating toolbar: pin (one for every session of this
// machine, kept as the local UI option "remoteMenubarState"), collapse and hide (the session's
// own toggles "collapse_toolbar" and "hide-toolbar").
#pragma once

#include <QObject>
#include <QUuid>

#include <QCoro/QCoroTask>

#include "common/observable.h"

namespace talvoren {
class TalvorenImpl;
}

class ToolbarState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarState)

public:
    static inline const QString kPinOption = QStringLiteral("remoteMenubarState");

    // Reads the stored pin; an undecodable one leaves the toolbar unpinned (logged).
    explicit ToolbarState(talvoren::TalvorenImpl& engine, QObject* parent = nullptr);

    ObservableBool collapse{false};
    ObservableBool hide{false};
    ObservableBool initialized{false};
    bool initializing = false;

    bool pin() const { return m_pin.value(); }
    ObservableBool& pinObservable() { return m_pin; }

    // Reads the session's collapse and hide once; a failed read still marks the state
    // initialised (both false) and is passed on.
    QCoro::Task<void> init(QUuid sessionId);
    void switchCollapse(QUuid sessionId);
    void switchHide(QUuid sessionId);
    QCoro::Task<void> switchPin();

private:
    QCoro::Task<void> _savePin();

    talvoren::TalvorenImpl& m_engine;
    ObservableBool m_pin{false};
};

// The stored text of a pin choice: {"pin":true} or {"pin":false}.
QString toolbarPinText(bool pin);
