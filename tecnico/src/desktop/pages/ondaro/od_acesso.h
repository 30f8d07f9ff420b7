#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class OdApi;
class QWidget;
class WindowContext;

// The console's road to the shell's `connect`: a remote-desktop session to a peer, with the
// password for its login when one is known. Whoever gives the window `connect` registers one in
// the window's registry (tests register a recorder); without one the console cannot open screens.
class OdConexao final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdConexao)

public:
    using Conectar = std::function<void(WindowContext& ctx, const QString& id, const std::optional<QString>& senha)>;

    explicit OdConexao(Conectar conectar, QObject* parent = nullptr);
    void conectar(WindowContext& ctx, const QString& id, const std::optional<QString>& senha) const;

private:
    Conectar m_conectar;
};

// Asks the customer for continuous access to the computer, or switches it off when it is
// active; completes when the dialogs and the request are done.
QCoro::Task<void> odPedirContinuo(QWidget* contexto, OdApi& api, QJsonObject equipamento);

// Opens the computer's screen in a remote-desktop session: the remote ID's digits as the peer,
// and the current access password when continuous access is active in "notificar" mode. The
// password goes only to `connect`: it is never shown, kept or logged.
QCoro::Task<void> odTelaRemota(QWidget* contexto, OdApi& api, qint64 equipamentoId, QString talvorenId);
