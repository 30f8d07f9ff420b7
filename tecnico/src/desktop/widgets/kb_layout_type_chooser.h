// Asks whether the local keyboard has an ISO layout, for sessions that control a "Mac OS" peer.
// The engine stores the answer; the chooser stays open after a choice until "Close".
#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class ObservableText;
class OverlayDialogManager;
class WindowContext;

// The window's last known layout type: empty, "ISO", "Not ISO" or what the engine reports.
ObservableText& kbLayoutType(WindowContext& ctx);

// "Windows" for a "Mac OS" peer, else empty (no chooser needed).
QString getLocalPlatformForKBLayoutType(const QString& peerPlatform);
void showKBLayoutTypeChooserIfNeeded(const QString& peerPlatform, OverlayDialogManager& dialogManager);
void showKBLayoutTypeChooser(const QString& localPlatform, OverlayDialogManager& dialogManager);

class KBLayoutTypeChooser final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KBLayoutTypeChooser)

public:
    static constexpr int kWidth = 360;
    static constexpr int kHeight = 200;
    static constexpr int kDividerWidth = 4;
    // Stores a type; completes with whether the engine took it.
    using Setter = std::function<QCoro::Task<bool>(QString type)>;

    KBLayoutTypeChooser(ObservableText& type, Setter setter, QWidget* parent = nullptr);

private:
    void refresh();
    void choose(const QString& type);

    QPointer<ObservableText> m_type;
    Setter m_setter;
};
