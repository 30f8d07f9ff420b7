// The terminal connections of one window: one session bundle per peer, shared by the peer's
// terminal pages and closed when the last page holding it lets go.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class FFI;
class WindowContext;

struct TerminalConnectionSettings {
    std::optional<QString> password{};
    std::optional<bool> isSharedPassword{};
    std::optional<bool> forceRelay{};
    std::optional<QString> connToken{};
    std::optional<QString> loginMethod{};
};

class TerminalConnectionManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalConnectionManager)

public:
    explicit TerminalConnectionManager(WindowContext& ctx, QObject* parent = nullptr);
    ~TerminalConnectionManager() override;

    // The window's manager, made at first use.
    static TerminalConnectionManager& of(WindowContext& ctx);

    // The peer's bundle, started when there is none or the stored one is closed; one more holder
    // of it. The settings are used only when a bundle is started.
    FFI* getConnection(const QString& peerId, const TerminalConnectionSettings& settings = {});
    // The stored bundle, closed or not; no count changes.
    FFI* getExistingConnection(const QString& peerId) const;
    // A bundle is stored for the peer and it is not closed.
    bool hasConnection(const QString& peerId) const;
    // Holders of the peer's stored bundle; 0 without one.
    int getTerminalCount(const QString& peerId) const;
    // One holder of `bundle` less. The stored bundle's last holder closes it and forgets the
    // peer; a bundle that a newer one replaced only loses its own holder.
    void releaseConnection(const QString& peerId, FFI* bundle);

    static QString registryTag(const QString& peerId) { return QStringLiteral("terminal_") + peerId; }

private:
    WindowContext& m_ctx;
    QHash<QString, QPointer<FFI>> m_connections;
    // Holders per bundle, so a replaced bundle's pages cannot release the live one.
    QHash<FFI*, int> m_holders;
};
