#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "generated_bridge/talvoren_wire.h"

class QWidget;

namespace talvoren {
class TalvorenImpl;
}

// Everything that is global to one window. All windows share one process, so nothing per
// window may live in a static; code reaches its context by injection or through of().
class WindowContext final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowContext)

public:
    WindowContext(int windowId, QString kind, QObject* parent = nullptr);
    ~WindowContext() override;

    int windowId() const { return m_windowId; }
    // The bridge's window kind text: "main", "cm", "remote", "file transfer", ...
    const QString& kind() const { return m_kind; }

    // Creates the window's engine API object; a second one is refused.
    talvoren::TalvorenImpl& createEngineApi(talvoren::TalvorenWire::Lookup lookup);
    bool hasEngineApi() const { return m_engine != nullptr; }
    // Throws std::logic_error naming the field when the object was not created.
    talvoren::TalvorenImpl& engine() const;

    // Makes the context reachable from a top-level widget and its children.
    void attach(QWidget* topLevel);
    static WindowContext* of(const QWidget* widget);

private:
    int m_windowId;
    QString m_kind;
    std::unique_ptr<talvoren::TalvorenImpl> m_engine;
};
