// What every console test starts from: the fake support server in-process with an administrator
// and a plain technician, an OdApi on its base with private folders and short limits, and a
// shown host with the tab's message area and dialog layer, as the root page gives its pages.
#pragma once

#include <fake_suporte/servidor.h>

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_area.h"

namespace console {

inline constexpr const char* kAdmin = "admin";
inline constexpr const char* kSenhaAdmin = "senha do admin";
inline constexpr const char* kTecnico = "tec";
inline constexpr const char* kSenhaTecnico = "senha do técnico";

// The two roles the console tells apart, for tables of cases.
struct Papel {
    const char* name;
    const char* usuario;
    const char* senha;
    bool admin;
};
inline constexpr Papel kPapeis[] = {{"administrator", kAdmin, kSenhaAdmin, true},
                                    {"technician", kTecnico, kSenhaTecnico, false}};

class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The fake's base, this test's folders, limits of a second and notices of a fraction of one.
    OdOpcoes opcoes() const;
    // A client of its own, e.g. for another base or to restore a kept login.
    std::unique_ptr<OdApi> novaApi(OdOpcoes o) const;
    // Logs `api` in through the fake; fails the test otherwise.
    void entrar(const char* usuario = kAdmin, const char* senha = kSenhaAdmin);

    // What the fake received with that method and raw path (prefix), in order.
    std::vector<fake_suporte::Recebido> recebidos(const std::string& metodo, const std::string& prefixo) const;
    // The last of them; fails the test when there is none.
    fake_suporte::Recebido ultimo(const std::string& metodo, const std::string& prefixo) const;
    // A request's JSON body as an object (empty when it is none).
    static QJsonObject corpo(const fake_suporte::Recebido& r);

    QString pastaSessao() const { return m_pastas.filePath(QStringLiteral("sessao")); }
    QString pastaRelatorios() const { return m_pastas.filePath(QStringLiteral("cache/relatorios")); }
    QString caminho(const QString& nome) const { return m_pastas.filePath(nome); }

    std::unique_ptr<fake_suporte::Servidor> fake;
    std::unique_ptr<OdApi> api;
    // Destroyed before the client its pages use.
    std::unique_ptr<OdAreaMensagens> host;
    OdDialogos* dialogos = nullptr;

private:
    QTemporaryDir m_pastas;
};

// Texts of the visible labels, buttons and fields under `raiz`, in widget order (none for a null `raiz`).
QStringList textosVisiveis(const QWidget* raiz);
// What a person reads in a text that Qt shows in that format: the markup rendered, or the text
// as it is.
QString lido(const QString& texto, Qt::TextFormat formato = Qt::AutoText);
// What a person reads in the visible labels, buttons and fields under `raiz`, in widget order.
QStringList textosLidos(const QWidget* raiz);
// The visible button with that text, or null (also for a null `raiz`).
QPushButton* botao(const QWidget* raiz, const QString& texto);
// Delivers the queued calls the event loop still holds: a page redrawn a moment ago has its new
// widgets shown only by such a call, which a wait that ended on the page's own state may not have
// reached. Pending deletes stay pending.
void mostrarPendentes();

} // namespace console
