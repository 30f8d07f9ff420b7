// The home page's right pane: the connect box (remote ID with completion, Connect, the more
// menu) over the peer directory and, in builds that accept connections, the status line.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "common/formatter/id_formatter.h"
#include "common/observable.h"
#include "common/peer.h"
#include "common/text_editing_controller.h"

class AllPeersLoader;
class QFrame;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class WindowContext;

// The title row of the connect box.
QWidget* getConnectionPageTitle(WindowContext& ctx, QWidget* parent = nullptr);

// One completion candidate; the whole row chooses it.
class AutocompletePeerTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutocompletePeerTile)
public:
    AutocompletePeerTile(WindowContext& ctx, Peer peer, QWidget* parent = nullptr);
    const Peer& peer() const { return m_peer; }

Q_SIGNALS:
    void selected();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Peer m_peer;
};

// The session kind the connect box asks for; none is a remote desktop.
struct ConnectFlags {
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTerminal = false;
    bool isTcpTunneling = false;
};

class ConnectionPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionPage)

public:
    explicit ConnectionPage(WindowContext& ctx, QWidget* parent = nullptr);
    ~ConnectionPage() override;

    void onConnect(ConnectFlags flags = {});

    QLineEdit* field() const { return m_field; }
    IDTextEditingController& idController() { return m_idController; }
    AllPeersLoader& loader() const { return *m_loader; }
    // The candidates of the field's text.
    const QList<Peer>& options() const { return m_options; }
    // The candidate list under the field; hidden while there is none.
    QFrame* optionsList() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateOptions();
    void showOptions();
    void placeOptions();
    void choose(const Peer& peer);
    void showMoreMenu(QPoint globalPosition);
    void connectWith(const QString& loginMethod, ConnectFlags flags);

    WindowContext& m_ctx;
    IDTextEditingController m_idController;
    TextEditingController m_fieldController;
    AllPeersLoader* m_loader;
    ObservableBool m_fieldFocused;
    ObservableBool m_menuOpen;
    bool m_minimized = false;
    QList<Peer> m_options;
    QLineEdit* m_field = nullptr;
    QToolButton* m_more = nullptr;
    QFrame* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
};
