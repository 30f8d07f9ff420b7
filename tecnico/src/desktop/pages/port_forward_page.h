// The page of one port-forward tab: its own session to the peer, the table of the peer's
// forwards with a row to add one and a button per forward to remove it; in RDP mode one fixed
// row whose button asks the engine for a new RDP connection.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class DesktopTabController;
class FFI;
class QLineEdit;
class QVBoxLayout;
class WindowContext;

struct PortForwardPageArgs {
    QString id;
    std::optional<QString> password{};
    QString loginMethod{};
    std::optional<bool> isSharedPassword{};
    std::optional<bool> forceRelay{};
    std::optional<QString> connToken{};
    bool isRDP = false;
    QPointer<DesktopTabController> tabController{};
};

struct PortForwardEntry {
    int localPort = 0;
    QString remoteHost;
    int remotePort = 0;
    bool operator==(const PortForwardEntry&) const = default;
};

// The "port_forwards" of a peer record; nothing when the record has no such list or an item
// of another shape.
std::optional<QList<PortForwardEntry>> portForwardsOfPeerRecord(const QString& record);
// What a port cell may hold: nothing, or 0..65535 without a leading zero.
bool isPortCellText(const QString& text);

class PortForwardPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortForwardPage)

public:
    PortForwardPage(WindowContext& ctx, PortForwardPageArgs args, QWidget* parent = nullptr);
    ~PortForwardPage() override;

    // The page's own session, which the tab-close dialog reads.
    FFI* ffi() const { return m_ffi.get(); }
    const QString& peerId() const { return m_args.id; }
    bool isRDP() const { return m_args.isRDP; }
    const QList<PortForwardEntry>& forwards() const { return m_forwards; }

    // Reloads the table from the peer record; false, keeping the table, when it is unusable.
    bool refreshTunnelConfig();
    // The add row's "Add": the cells' forward, unless a cell is missing or already listed, or
    // an add still waits.
    QCoro::Task<void> addFromCells();
    QCoro::Task<void> removeForward(int localPort);
    QCoro::Task<void> newRdp();

    QLineEdit* localPortCell() const { return m_localPort; }
    QLineEdit* remoteHostCell() const { return m_remoteHost; }
    QLineEdit* remotePortCell() const { return m_remotePort; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    QWidget* buildPrompt();
    QLineEdit* buildPortCell(const QString& name);
    void updatePrompt();

    WindowContext& m_ctx;
    PortForwardPageArgs m_args;
    std::unique_ptr<FFI> m_ffi;
    QList<PortForwardEntry> m_forwards;
    QWidget* m_prompt = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QLineEdit* m_localPort = nullptr;
    QLineEdit* m_remoteHost = nullptr;
    QLineEdit* m_remotePort = nullptr;
    // An add waits for the engine.
    bool m_adding = false;
};
