// One client's card in the connection-manager window: the header (who, for what, how long, the
// chat button), the permission board and the control panel. Every tap runs through the click
// guard, so a click the connected peer made on this computer does not operate the card.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "models/cm_client.h"

class ClockTimer;
class QVBoxLayout;
class WindowContext;

// The picture: a data: URL's image, else a square in the name's colour with its first letter.
QWidget* buildCmAvatar(const Client& client, QWidget* parent);

// How long one connection has been on. The cards built for the same connection share it, so a
// card built afresh when the client list is read again goes on from where the earlier one was;
// only the newest header counts.
struct CmElapsed {
    int seconds = 0;
    QPointer<QObject> counter;
};

class CmHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CmHeader)

public:
    CmHeader(WindowContext& ctx, ClientPtr client, std::shared_ptr<CmElapsed> elapsed = {},
             QWidget* parent = nullptr);
    ~CmHeader() override;
    int elapsedSeconds() const { return m_elapsed->seconds; }
    // Shows the client's current state.
    void refresh();

private:
    void tick();

    WindowContext& m_ctx;
    ClientPtr m_client;
    std::shared_ptr<CmElapsed> m_elapsed;
    std::shared_ptr<ClockTimer> m_timer;
    QLabel* m_state = nullptr;
    QLabel* m_kind = nullptr;
    QWidget* m_chat = nullptr;
};

class CmConnectionCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CmConnectionCard)

public:
    CmConnectionCard(WindowContext& ctx, ClientPtr client, std::shared_ptr<CmElapsed> elapsed = {},
                     QWidget* parent = nullptr);
    const ClientPtr& client() const { return m_client; }
    CmHeader* header() const { return m_header; }
    // Builds the board and the panel again from the client and the server model.
    void rebuild();

private:
    QWidget* buildBoard(QWidget* parent);
    QWidget* buildPanel(QWidget* parent);
    QWidget* buildButton(QWidget* parent, const QString& textKey, const QColor& color, std::function<void()> action,
                         std::function<void(QPoint)> onTapDown = {});

    WindowContext& m_ctx;
    ClientPtr m_client;
    CmHeader* m_header;
    QWidget* m_lower = nullptr;
    QVBoxLayout* m_column;
};
