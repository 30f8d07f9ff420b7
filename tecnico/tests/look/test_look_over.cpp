// Every window, page and dialog opened as a person opens it, in the light and the dark theme,
// with long texts from servers and its error lines shown, and looked over on its own pixels.
// A new window joins with one row of the table.
#include <gtest/gtest.h>

#include <fake_suporte/servidor.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>

#include "../accounts/account_fixture.h"
#include "../dialogs/session_dialog_fixture.h"
#include "../home/book_server.h"
#include "common/theme.h"
#include "../remote/remote_session_fixture.h"
#include "../shell/launched.h"
#include "../windows/windows_fixture.h"
#include "common/detached.h"
#include "common/peer_card_ui.h"
#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/page_stack.h"
#include "desktop/pages/desktop_keyboard_shortcuts_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_setting_security.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/port_forward_page.h"
#include "desktop/pages/ondaro/od_acesso.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_area.h"
#include "desktop/pages/ondaro/od_atendimento.h"
#include "desktop/pages/ondaro/od_biblioteca.h"
#include "desktop/pages/ondaro/od_comum.h"
#include "desktop/pages/ondaro/od_entrada.h"
#include "desktop/pages/ondaro/od_login.h"
#include "desktop/pages/ondaro/od_seletor_arquivo.h"
#include "desktop/pages/ondaro/od_paginas.h"
#include "desktop/pages/ondaro/od_principal.h"
#include "desktop/pages/ondaro/od_tecnicos.h"
#include "desktop/widgets/login.h"
#include "desktop/widgets/peer_card.h"
#include "desktop/widgets/peer_dialogs.h"
#include "desktop/widgets/peer_tab_page.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/remote_toolbar_buttons.h"
#include "desktop/widgets/tab_strip.h"
#include "models/ffi_bundle.h"
#include "desktop/widgets/security_dialogs.h"
#include "desktop/widgets/server_settings_dialog.h"
#include "desktop/widgets/two_factor_dialogs.h"
#include "look_checks.h"
#include "models/session_dialogs.h"
#include "standin.h"

using looktest::Allowances;
using looktest::Seen;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// A company name as long as a server may send one: 66 characters.
const QString kLongCompany = QStringLiteral("Comercial de Equipamentos e Servicos de Informatica do Vale do Sol");
// sizeof of a string literal counts its closing null, hence the − 1. The literal is a copy of
// kLongCompany's text, so the two must change together for the stated length to hold.
static_assert(sizeof("Comercial de Equipamentos e Servicos de Informatica do Vale do Sol") - 1 == 66);

// Hands a view of the row to the look-over, while it is on screen.
using Look = std::function<void(const QString& part, const Seen& seen)>;

// One entry of the table. The test runs `open` once per theme, with a fresh `look` each time, and
// merges `allow` with the shared kPartPairs and kDesignedLooks before it judges each view. A row
// therefore lists only the allowances that are its own.
struct Row {
    // Matched with QString::contains against ONDARO_LOOK_ROW to pick rows. It also begins every
    // place name in the failures, followed by " / " and the part that `look` was given when that
    // part is not empty.
    const char* name;
    // Opens the window in the theme, calls `look` for each view, and keeps what it opened alive
    // until the row is done.
    std::function<std::shared_ptr<void>(bool dark, const Look& look)> open;
    // Copied afresh for each judged view, so the shared pairs and designed looks added to the copy
    // never build up on the row itself from one view to the next.
    Allowances allow{};
};

// A translucent colour as it shows on an opaque one.
QColor over(const QColor& top, const QColor& under)
{
    // Blends each channel as top·a + under·(1 − a) and rounds, giving an opaque colour that
    // contrast() can take. For example, white at alpha 26 (a = 26/255 ≈ 0.102) over (24, 25, 30)
    // gives red 255·0.102 + 24·0.898 ≈ 47.6 → 48. Green and blue come to 48 and 53, so the result
    // is about (48, 48, 53). The result's own alpha is left at the QColor default, which is
    // opaque.
    const double a = top.alphaF();
    return QColor(qRound(top.red() * a + under.red() * (1 - a)), qRound(top.green() * a + under.green() * (1 - a)),
                  qRound(top.blue() * a + under.blue() * (1 - a)));
}

// Colour pairs the design fixes below the contrast goal: checked as these pairs instead.
const QList<std::pair<QColor, QColor>> kPartPairs = {
    // Elevated buttons: white on 0xFF0071FF; in the dark theme also disabled text white at 70 %.
    {QColor(Qt::white), QColor(0xFF0071FFu)},
    {QColor(255, 255, 255, 178), QColor(0xFF0071FFu)},
    // Dark outlined buttons: white at 70 % on the card colour, also when disabled.
    {QColor(255, 255, 255, 178), QColor(0xFF24252Bu)},
    // The settings page's heading in the secondary colour on the page.
    {QColor(0xFF0071FFu), QColor(Qt::white)},
    {QColor(0xFF0071FFu), QColor(0xFF18191Eu)},
    // Dark elevated buttons when disabled: white at 70 % on white at 10 % over the page, as
    // close to the outlined buttons' text as the design makes it.
    {QColor(255, 255, 255, 178), over(QColor(255, 255, 255, 26), QColor(0xFF18191Eu))},
    // The chips of a password rule, met and not met, in both themes.
    {QColor(0xFF0A9471u), QColor(0xFFD0F7EDu)},
    {QColor(0xFFC6569Du), QColor(0xFFF7CDE8u)},
    // Captions over a value (the home page's "ID"): the title colour at half opacity.
    {QColor(0, 0, 0, 111), QColor(Qt::white)},
    {QColor(255, 255, 255, 89), QColor(0xFF18191Eu)},
    // The file pane's transfer button with nothing selected: light grey on translucent blue, and
    // mid grey on it in the dark theme.
    {QColor(0xFFEFEFF2u), over(QColor::fromRgba(0xAA0071FFu), QColor(Qt::white))},
    {QColor(0xFF949494u), over(QColor::fromRgba(0xAA0071FFu), QColor(0xFF18191Eu))},
    // The About tab's copyright box: white on the design's blue.
    {QColor(Qt::white), QColor(0xFF2C8CFFu)},
    // A peer's offline dot on the light card.
    {QColor(0xFFF5853Bu), QColor(0xFFEFEFF2u)},
    // The icon of a tab that is not selected, on the tab bar of each theme.
    {QColor(0xFFA2CBF1u), QColor(Qt::white)},
    {QColor(0xFF1E4162u), QColor(0xFF18191Eu)},
    // The light theme's hint colour on its fields and cards.
    {QColor(0xFFAAAAAAu), QColor(0xFFEFEFF2u)},
    {QColor(0xFFAAAAAAu), QColor(Qt::white)},
};

// Looks the design fixes whatever their contrast, by object name, in the light and the dark theme.
struct DesignedLook {
    // The object name the look-over matches. For every judged view it becomes a key of fixedLooks,
    // holding the light or the dark look for the theme being judged.
    const char* name;
    // Built from a single colour, a FixedLook leaves `text` invalid, so only its fill is checked;
    // "toolbarRow" is one such case. "transferButton" passes an invalid fill, so only its text
    // colour is checked.
    looktest::FixedLook light;
    // Picked instead of `light` when the judged theme is dark; the same rules for invalid colours
    // apply.
    looktest::FixedLook dark;
};

// After every row has run, the test expects each name here to have been judged in both themes,
// unless ONDARO_LOOK_ROW narrows the run. A name added here therefore also needs a row whose view
// shows a part of that name.
const DesignedLook kDesignedLooks[] = {
    // The session toolbar's row and its show/hide bar: the theme's menu-bar colour.
    {"toolbarRow", {QColor(Qt::white)}, {QColor(0xFF121212u)}},
    {"showHideBar", {QColor(Qt::white)}, {QColor(0xFF121212u)}},
    // The connection manager's second button beside "Accept": the card shows through it, its
    // label in the text colour.
    {"cmButton_Cancel", {QColor(Qt::transparent), QColor(0, 0, 0, 222)}, {QColor(Qt::transparent), QColor(Qt::white)}},
    // The file panes' "Send" and "Receive" with nothing selected (as every row shows them).
    {"transferButton", {QColor(), QColor(0xFFEFEFF2u)}, {QColor(), QColor(0xFF949494u)}},
};

// Rows call this right after they build a window and before they settle and look, so the pixels
// judged are drawn in the chosen theme. Each session window has its own context and gets its own
// call.
void setTheme(WindowContext& ctx, bool dark)
{
    ctx.theme().setMode(dark ? ThemeMode::dark : ThemeMode::light);
}

// Lets posted layout requests and repaints run, so the pixels show the settled window.
void settle()
{
    // One round of delivering events can queue more of them, for example a relayout that then asks
    // for a repaint. Running three rounds lets such short chains finish before the pixels are
    // read.
    for (int i = 0; i < 3; ++i) {
        // Delivers events already queued, such as layout requests, before the window-system events
        // below are handled.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// --- dialogs of the window's global bundle ------------------------------------------------------

QWidget* newestDialog(OverlayDialogManager& dm)
{
    // The last tag that the manager lists is taken as the newest dialog.
    const QList<QString> tags = dm.tags();
    // No tag gives null, and so does a view that exists but is hidden. Callers that spin on this
    // therefore wait until the dialog is actually shown.
    QWidget* view = tags.isEmpty() ? nullptr : dm.viewOf(tags.last());
    // A view that is still hidden counts as not open yet, so spinUntil goes on waiting for it.
    return view && view->isVisible() ? view : nullptr;
}

// When the spin times out, the last call to newestDialog returned null, so null comes back.
// Callers check for it before using the view.
QWidget* waitDialog(OverlayDialogManager& dm)
{
    QWidget* view = nullptr;
    // The assignment inside the predicate keeps the view found by the call that ended the spin.
    spinUntil([&] { return (view = newestDialog(dm)) != nullptr; });
    return view;
}

// Looks for a descendant with that object name; Qt's findChild searches recursively by default. A
// null view gives null, so lookups chained after a dialog that did not open return null instead of
// crashing.
template <typename T = QWidget>
T* in(QWidget* view, const char* name)
{
    // The name is Latin-1, as the object names used in this file are ASCII.
    return view ? view->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Finds the button by its text through dialogtest::buttonText and clicks it with the left mouse
// button. When no button has that text, the failure is non-fatal, so the row still looks at
// whatever did open.
void press(QWidget* view, const char* text)
{
    // The click goes through QTest::mouseClick, so the button receives press and release as a
    // person's click would deliver them.
    if (QPushButton* b = dialogtest::buttonText(view, QString::fromLatin1(text))) {
        QTest::mouseClick(b, Qt::LeftButton);
    } else {
        // ADD_FAILURE records the fault and goes on rather than ending the test.
        ADD_FAILURE() << "no button " << text;
    }
}

// A dialog on a window of its own; `show` opens it and brings up its error lines, and returns
// the dialog's view.
Row dialogRow(const char* name, const QByteArray& scenario, std::function<QWidget*(dialogtest::DialogWindow&)> show,
              Allowances allow = {})
{
    // The row's opener is a lambda that captures `scenario` and `show` by value, so it stays valid
    // after dialogRow returns and can run once for each theme.
    return {name,
            [scenario, show](bool dark, const Look& look) -> std::shared_ptr<void> {
                // Called first on every open, so the light and the dark run each begin from the
                // same reset state.
                testsupport::StandIn::resetWithEmptyStores();
                // The window is owned by the shared_ptr that is returned, which keeps it alive
                // until the test resets `kept` after the row's looks.
                auto w = std::make_shared<dialogtest::DialogWindow>(scenario);
                setTheme(w->ctx(), dark);
                QWidget* view = show(*w);
                // A dialog that did not open ends the row with one failure. The window is still
                // returned, and because nothing was looked at, the test also reports that `looked`
                // stayed 0.
                if (!view) {
                    ADD_FAILURE() << "the dialog did not open";
                    return w;
                }
                settle();
                // The dialog's view is the root, so only its parts are judged inside the whole
                // window's pixels. `opened` stays null, so the fit-and-on-top check for an opened
                // page does not apply.
                look(QString(), Seen{w->window.get(), view, nullptr});
                return w;
            },
            std::move(allow)};
}

// `show` opens the dialog and returns the tag under which its view is registered. The allowances
// are empty, so only the shared pairs and designed looks apply.
Row sessionDialogRow(const char* name, std::function<QString(dialogtest::SessionDialogWindow&)> show)
{
    return {name, [show](bool dark, const Look& look) -> std::shared_ptr<void> {
                auto w = std::make_shared<dialogtest::SessionDialogWindow>();
                setTheme(w->ctx(), dark);
                // The theme is set before the dialog opens, so the dialog is built in it.
                const QString tag = show(*w);
                QWidget* view = nullptr;
                // The view is looked up by its tag on every spin because it may not exist when the
                // spin starts. The predicate asks for it to be shown as well.
                spinUntil([&] { return (view = w->view(tag)) && view->isVisible(); });
                if (!view) {
                    ADD_FAILURE() << "the dialog did not open";
                    return w;
                }
                settle();
                // Root is the dialog's view and `opened` is null, as in dialogRow.
                look(QString(), Seen{w->window.get(), view, nullptr});
                return w;
            },
            Allowances{}};
}

// --- the support-desk console ---------------------------------------------------------------------

// The console's panel in a window of the theme, logged in to the fake support server, which holds a
// company and a computer with names as long as a server sends.
struct ConsoleScene {
    // The fake server is given one login. openConsole logs in with exactly this user and password,
    // so the two must stay the same.
    ConsoleScene()
        : fake([] {
            fake_suporte::Opcoes o;
            o.logins = {{"admin", "senha do admin", true}};
            return o;
        }())
    {
    }
    // Tears the scene down in an order the pages rely on: dialogs closed first, then a settle so
    // their pending events run while pages and client still exist, then the window with its pages,
    // then the client, then the server.
    ~ConsoleScene()
    {
        if (dialogos) {
            // dialogos is null when the console did not get as far as building its widgets, hence
            // the check.
            dialogos->fecharTodos();
        }
        settle();
        // The pages use the client: they go first.
        w.reset();
        api.reset();
        // Stopped explicitly after the client is gone, so no page or client call is still talking
        // to the server when it stops.
        fake.stop();
    }

    // Reads the computer's record from what the panel lists, so a form gets the record as the
    // panel holds it. With no panel, an empty list reaches `listed`, which reports the failure and
    // returns an empty object.
    QJsonObject equipamentoJson() const
    {
        return listed(painel ? painel->equipamentos() : QJsonArray(), equipamento, "computer");
    }
    // Same lookup for the company, by `grupo`, in the panel's list of companies.
    QJsonObject grupoJson() const { return listed(painel ? painel->grupos() : QJsonArray(), grupo, "company"); }

    // The record of that id in a list the panel shows.
    static QJsonObject listed(const QJsonArray& records, qint64 id, const char* what)
    {
        for (const QJsonValue& r : records) {
            if (r.toObject().value(QStringLiteral("id")).toInteger() == id) {
                return r.toObject();
            }
        }
        // No match is a non-fatal failure naming `what`, and the empty object is returned to the
        // caller, which passes it on to the form.
        ADD_FAILURE() << "the panel does not list the " << what;
        return {};
    }

    // Declared first, so among the members it is constructed first and destroyed last.
    fake_suporte::Servidor fake;
    // Holds the session and report folders that the client is given and the upload file;
    // QTemporaryDir removes it when the scene is destroyed.
    QTemporaryDir pastas;
    // Every console page takes this client by reference, so it is reset only after the window
    // holding the pages.
    std::unique_ptr<OdApi> api;
    std::unique_ptr<dialogtest::DialogWindow> w;
    // Created with the window's page as its parent, so the pointer stays valid while `w` lives.
    OdAreaMensagens* host = nullptr;
    // Parented to `host`; rows spin on its dialogoAtual() to find the form that is open.
    OdDialogos* dialogos = nullptr;
    // A QPointer, so a deleted panel reads as null instead of dangling. It stays null when
    // openConsole returned before the panel was built, which is how rows tell that the console did
    // not open.
    QPointer<OdPrincipal> painel;
    // The id the fake server gave the long-named company. openConsole selects it in the panel, and
    // grupoJson finds its record by it.
    qint64 grupo = 0;
    // The id of the computer created in that company; equipamentoJson finds its record by it.
    qint64 equipamento = 0;
    // An attendance open on the computer.
    qint64 sessao = 0;
};

// Picks a file of the scene's folder, as a person picks it in the system's dialog.
class PickedFile final : public OdSeletorArquivo {
public:
    // The path is kept and returned on every call, whatever the page asks.
    explicit PickedFile(QString path)
        : m_path(std::move(path))
    {
    }
    // Ignores the parent widget and the second argument and completes at once with the stored
    // path. An upload driven by this picker therefore continues without a system dialog opening.
    QCoro::Task<std::optional<QString>> escolher(QWidget*, QString) override
    {
        const QString path = m_path;
        co_return path;
    }

private:
    QString m_path;
};

// The attendance's page in place of the panel, once it shows the attendance.
OdAtendimentoPage* showAttendance(ConsoleScene& s)
{
    // The attendance page for the scene's session replaces the host's content.
    auto* page = new OdAtendimentoPage(*s.api, s.sessao, [] {}, std::chrono::hours(1));
    // setConteudo puts the page in view in place of what the host showed before.
    s.host->setConteudo(page);
    // Waits until the session has loaded and no updates are in flight, so the action called next
    // works on loaded data.
    if (!spinUntil([&] { return page->sessao() && page->atualizacoesEmCurso() == 0; })) {
        ADD_FAILURE() << "the attendance did not load";
    }
    // Returned even when loading timed out, so the caller's action still runs and the failure
    // above is the one reported.
    return page;
}

// Steps run in a fixed order: start the fake, seed it with companies, a computer, a file and the
// problem types, log in, open an attendance, then build window, host, dialogs and panel, and
// select the company. If the login fails, the function returns early with no panel, which callers
// test.
std::shared_ptr<ConsoleScene> openConsole(bool dark)
{
    // Shared, so the row's opener can return it and keep the whole scene alive.
    auto s = std::make_shared<ConsoleScene>();
    s->fake.start();
    // The long name makes every view that lists the company show how a name as long as a server
    // sends lays out.
    s->grupo = s->fake.criarGrupo(kLongCompany.toStdString());
    // A second company: a drop-down of companies then has a row besides the chosen one.
    s->fake.criarGrupo("Padaria Central");
    fake_suporte::NovoComputador novo;
    // "Recepcao " adds 9 characters to the 66, a 75-character computer name.
    novo.nome = "Recepcao " + kLongCompany.toStdString();
    novo.grupoId = s->grupo;
    novo.usuarioWindows = "caixa";
    // The computer's info holds a long printer name and two serial ports, so lists built from that
    // info show a long entry and more than one choice.
    novo.infoJson = R"({"windows": "Windows 11 Pro", "impressoras": ["EPSON TM-T20 da recepcao principal do andar"],
                        "portas_com": ["COM1", "COM3"]})";
    // criarComputador returns a record whose id the scene keeps for equipamentoJson.
    s->equipamento = s->fake.criarComputador(novo).id;
    // A library file named after the company, with spaces turned into underscores and ".msi"
    // added, in the category "Instaladores", so the library page lists a long file name.
    s->fake.adicionarArquivo(QString(kLongCompany).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString() + ".msi",
                             "bytes", "Instaladores", kLongCompany.toStdString());
    // Problem types for the attendance form.
    fake_suporte::FalhaRota tipos;
    // A GET to the problem-types route is answered with status 200 and the JSON body below.
    tipos.metodo = "GET";
    tipos.prefixo = "/api/tipos-problema";
    tipos.status = 200;
    tipos.corpo = fake_suporte::CorpoFalha::Json;
    // One active type, whose name is the tipo_problema that the attendance posted below uses, so
    // the attendance form has that type to offer.
    tipos.texto = R"([{"nome": "Lentidão", "ativo": 1}])";
    s->fake.injetarFalha(tipos);
    OdOpcoes o;
    // The client talks only to the fake server and writes its session and report folders inside
    // the temporary folder.
    o.base = QString::fromStdString(s->fake.base());
    o.pastaSessao = s->pastas.filePath(QStringLiteral("sessao"));
    o.pastaRelatorios = s->pastas.filePath(QStringLiteral("relatorios"));
    s->api = std::make_unique<OdApi>(o);
    // The login must succeed before anything else: without a token the attendance post and the
    // panel's loads would have no session.
    waitForTask(s->api->login(QStringLiteral("admin"), QStringLiteral("senha do admin")));
    if (!s->api->token()) {
        ADD_FAILURE() << "the console did not log in";
        return s;
    }
    // Opens the attendance on the computer through the client's POST. Rows that end an attendance,
    // or attend a computer already in attendance, rely on it.
    const auto sessao = waitForTask(s->api->post(
        QStringLiteral("/api/sessoes"), QJsonObject{{QStringLiteral("equipamento_id"), s->equipamento},
                                                    {QStringLiteral("tipo_problema"), QStringLiteral("Lentidão")}}));
    // A failed post leaves `sessao` at 0, and rows that load the attendance then report that it
    // did not load.
    s->sessao = sessao ? sessao->toObject().value(QStringLiteral("id")).toInteger() : 0;
    s->w = std::make_unique<dialogtest::DialogWindow>();
    // The theme is set before the console's widgets are created under the window.
    setTheme(s->w->ctx(), dark);
    auto* layout = new QVBoxLayout(s->w->page);
    // With no margins, the host fills the window's page, so its edges are the window's.
    layout->setContentsMargins(0, 0, 0, 0);
    s->host = new OdAreaMensagens(s->w->page);
    layout->addWidget(s->host);
    // The dialogs are parented to the host, so forms are drawn over the content the host shows.
    s->dialogos = new OdDialogos(s->host);
    s->painel = new OdPrincipal(*s->api, [] {}, odPaginasPadrao(), std::chrono::hours(1));
    s->host->setConteudo(s->painel);
    // Selecting the company makes the panel show its computers.
    waitForTask(s->painel->_selecionar(s->grupo));
    // Then the loop waits until no reload is in flight, so the first look sees a settled list.
    spinUntil([&] { return s->painel->recargasEmCurso() == 0; });
    settle();
    return s;
}

// Each menu a button of the view opens (a choice of printers, of ports), opened as a click opens
// it: a window of its own.
void lookAtButtonMenus(QWidget* view, const Look& look)
{
    // Only tool buttons that have a menu and are both visible and enabled are opened.
    for (QToolButton* button : view->findChildren<QToolButton*>()) {
        QMenu* menu = button->menu();
        if (!menu || !button->isVisible() || !button->isEnabled()) {
            continue;
        }
        // The tooltip stands in for a missing object name, both in failure messages and in the
        // part name.
        const QString name = button->objectName().isEmpty() ? button->toolTip() : button->objectName();
        // Where a click opens it; popup() does not wait for the menu to close, as showMenu() does.
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        // A menu that does not show in time is a non-fatal failure, and the loop moves on to the
        // next button.
        if (!spinUntil([&] { return menu->isVisible(); })) {
            ADD_FAILURE() << "the menu of " << name.toStdString() << " did not open";
            continue;
        }
        settle();
        // The menu is its own top-level window, so it is both the window whose pixels are judged
        // and the root.
        look(QStringLiteral("menu ") + name, Seen{menu, menu, nullptr});
        // Closing and then waiting until it is hidden keeps this menu out of the next menu's
        // pixels.
        menu->close();
        spinUntil([&] { return !menu->isVisible(); });
    }
}

// A form or question of the console, opened by `open` as its button opens it; `answer`, when
// given, fills and confirms it, and the question that follows is the one looked at.
Row consoleRow(const char* name, std::function<QCoro::Task<void>(ConsoleScene&)> open,
               std::function<void(QWidget* form)> answer = {})
{
    // Each open builds a whole new console in the given theme, so forms in the light and the dark
    // run do not share state.
    return {name, [open, answer](bool dark, const Look& look) -> std::shared_ptr<void> {
                std::shared_ptr<ConsoleScene> s = openConsole(dark);
                if (!s->painel) {
                    ADD_FAILURE() << "the console did not open";
                    return s;
                }
                // The form's task is started without being waited on, so this function goes on to
                // spin for the form while it is still open. Any failure the task ends with is
                // reported with the given prefix.
                runDetached(open(*s), QStringLiteral("The console's form failed: "));
                QWidget* form = nullptr;
                // The form counts as open once dialogoAtual() is a visible widget.
                if (!spinUntil([&] { return (form = s->dialogos->dialogoAtual()) && form->isVisible(); })) {
                    ADD_FAILURE() << "the form did not open";
                    return s;
                }
                if (answer) {
                    // Kept as a QPointer because answering may delete the form; the pointer is
                    // compared with the current dialog to tell the question that follows from the
                    // form itself.
                    const QPointer<QWidget> first(form);
                    answer(form);
                    // Succeeds only when the current dialog is a different, visible widget. An
                    // answer that leaves the same form up, or closes it with nothing after it,
                    // fails.
                    if (!spinUntil([&] {
                            form = s->dialogos->dialogoAtual();
                            return form && form != first && form->isVisible();
                        })) {
                        ADD_FAILURE() << "no question followed the form";
                        return s;
                    }
                }
                settle();
                // The form is both the root and `opened`, so its content must fit and it must be
                // drawn on top of the window.
                look(QString(), Seen{s->w->window.get(), form, form});
                // After the form itself, each menu of its tool buttons is opened and judged as a
                // window of its own.
                lookAtButtonMenus(form, look);
                return s;
            },
            Allowances{}};
}

// Presses the form's button with that text.
void pressIn(QWidget* form, const char* text)
{
    // Searches the form's descendants for a visible push button whose text equals the UTF-8 text
    // exactly, and clicks the first one found. Hidden buttons with the same text are skipped.
    for (QPushButton* b : form->findChildren<QPushButton*>()) {
        if (b->isVisible() && b->text() == QString::fromUtf8(text)) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    // No match is a non-fatal failure, and the spin in consoleRow then reports that no question
    // followed.
    ADD_FAILURE() << "no button " << text;
}

// --- windows of a running program ----------------------------------------------------------------

// The program with its main window, and the window that `show` opens from it.
Row programRow(const char* name, std::function<void(wintest::Program&, bool dark, const Look&)> show,
               Allowances allow = {}, const QByteArray& scenario = wintest::kNeither)
{
    return {name,
            [show, scenario](bool dark, const Look& look) -> std::shared_ptr<void> {
                // A fresh program for each open, started with no arguments and the row's scenario,
                // which defaults to kNeither.
                auto p = std::make_shared<wintest::Program>(QStringList{}, scenario);
                // A program that did not start ends the row after one failure. `looked` stays 0,
                // so that is reported too.
                if (!p->started) {
                    ADD_FAILURE() << "the program did not start";
                    return p;
                }
                // The theme is set after start and before `show` opens anything, so what opens is
                // drawn in it.
                setTheme(p->ctx(), dark);
                show(*p, dark, look);
                return p;
            },
            std::move(allow)};
}

QWidget* mainWindow(wintest::Program& p)
{
    // The top-level window of the program's main widget; the lookups below search it, and the
    // looks judge it.
    return p.main->window();
}

// A session window of the kind, once its page is up.
QWidget* sessionWindow(wintest::Program& p, bool dark, const std::function<QCoro::Task<MultiWindowCallResult>()>& open)
{
    // Awaits the manager's call, then takes the hosted window at index 1 of the program.
    waitForTask(open());
    HostedWindow* hosted = p.window(1);
    if (!hosted || !hosted->window()) {
        ADD_FAILURE() << "the session window did not open";
        return nullptr;
    }
    // A hosted window has its own context, so the theme is set on it and not only on the
    // program's.
    setTheme(hosted->context(), dark);
    QWidget* window = hosted->window();
    // The window is returned even when the wait for it to show timed out.
    spinUntil([&] { return window->isVisible(); });
    return window;
}

bool dialogShown(QWidget* window)
{
    // The boxes that a session window shows are found by the object name "dialogEntry".
    const QList<QWidget*> entries = window->findChildren<QWidget*>(QStringLiteral("dialogEntry"));
    // isVisibleTo asks whether an entry would be visible inside the window, independently of
    // whether the window itself is shown.
    return std::any_of(entries.begin(), entries.end(), [&](QWidget* e) { return e->isVisibleTo(window); });
}

// A session window with its "Connecting..." box, and its page once the peer answered and the box
// went.
void lookWhileAndOnceConnected(QWidget* window, const Look& look)
{
    // The first look happens right away, while the connecting box may still be up.
    settle();

    // The whole session window is judged, with no root and nothing opened.
    look(QString(), Seen{window, nullptr, nullptr});
    // A second look happens only when a box was up at the first; when the peer answered before
    // that, the one look covers the connected page.
    if (dialogShown(window)) {
        if (!spinUntil([&] { return !dialogShown(window); })) {
            ADD_FAILURE() << "the session's box stays up";
            return;
        }
        settle();
        look(QStringLiteral("connected"), Seen{window, nullptr, nullptr});
    }
}

// Every tab of the settings, opened from its entry; without `look` only opened.
void lookAtSettings(wintest::Program& p, const Look& look)
{
    // Shortcuts on: the General tab then shows the pass-through switch and the configure row.
    waitForTask(p.ctx().engine().mainSetLocalOption(QStringLiteral("keyboard-shortcuts"),
                                                    QStringLiteral(R"({"enabled":true,"bindings":[]})")));
    // Opens the settings on the General tab.
    DesktopTabPage::onAddSetting(p.ctx(), SettingsTabKey::general);
    QListWidget* list = nullptr;
    if (!spinUntil([&] {
            // Each spin looks the list up again, because it may not exist yet.
            list = mainWindow(p)->findChild<QListWidget*>(QStringLiteral("settingsTabList"));
            return list && list->isVisible();
        })) {
        ADD_FAILURE() << "the settings did not open";
        return;
    }
    // Keys in the order the list shows its entries. The loop pairs the i-th entry with the i-th
    // key and stops at the shorter of the two.
    const QList<SettingsTabKey> keys = DesktopSettingPage::tabKeys(p.ctx());
    // Each tab as a click on its entry opens it.
    for (int i = 0; i < list->count() && i < keys.size(); ++i) {
        // The entry's text names the part in failures and grabs.
        const QString part = list->item(i)->text();
        // visualItemRect is in viewport coordinates, so the click goes to the viewport at the
        // entry's centre.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
        // The selected tab is read from the registry entry "settingPageTabKey".
        auto* selected = p.ctx().registry().find<SettingsSelectedTab>(QStringLiteral("settingPageTabKey"));
        // Each click must make that value the i-th key; one that does not is reported, and the
        // loop moves on to the next entry.
        if (!spinUntil([&] { return selected && selected->value() == keys[i]; })) {
            ADD_FAILURE() << "a click on " << part.toStdString() << " did not open its tab";
            continue;
        }
        if (keys[i] == SettingsTabKey::general) {
            // The language list shows once the engine named its languages.
            spinUntil([&] {
                const QList<QComboBox*> lists = mainWindow(p)->findChildren<QComboBox*>(QStringLiteral("settingCombo"));
                // visibleRegion() is empty for a combo on a page that is not in view, so only a
                // shown drop-down counts.
                return std::any_of(lists.begin(), lists.end(), [](QComboBox* c) { return !c->visibleRegion().isEmpty(); });
            });
        }
        settle();
        // Without `look`, every tab is only opened; the live-switch row uses that to build all
        // tabs in the other theme first.
        if (look) {
            // The whole main window is judged for each tab.
            look(part, Seen{mainWindow(p), nullptr, nullptr});
        }
    }
}

// Each menu of the remote toolbar, opened in turn.
void lookAtToolbarMenus(QWidget* window, const Look& look)
{
    // Takes the first RemoteToolbar in the window. Without one, or if it never shows, there is one
    // failure and nothing is looked at.
    RemoteToolbar* bar = window->findChild<RemoteToolbar*>();
    if (!bar || !spinUntil([&] { return bar->isVisible(); })) {
        ADD_FAILURE() << "no toolbar";
        return;
    }
    settle();
    // Judged with the toolbar as root inside the session window.
    look(QStringLiteral("toolbar"), Seen{window, bar, nullptr});
    // Buttons not visible inside the window are skipped, so only menus a person could open are
    // judged.
    for (IconSubmenuButton* button : bar->findChildren<IconSubmenuButton*>()) {
        if (!button->isVisibleTo(window)) {
            continue;
        }
        // Clicked at its centre, as a person opens it; the dropdown is then a window of its own.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        if (!spinUntil([&] { return button->dropdown()->isVisible(); })) {
            ADD_FAILURE() << "the menu " << button->objectName().toStdString() << " did not open";
            continue;
        }
        settle();
        // The dropdown is both the window and the root, and the button's object name is the part
        // name.
        look(button->objectName(), Seen{button->dropdown(), button->dropdown(), nullptr});
        // Closing and waiting until it is hidden keeps each menu out of the next menu's pixels.
        button->dropdown()->close();
        spinUntil([&] { return !button->dropdown()->isVisible(); });
    }
}

// The keyboard-shortcut page raised over the settings, with an action bound; null when it did not
// open.
QWidget* openShortcutPage(wintest::Program& p)
{
    // The bindings include "refresh". The recording row looks for the row named
    // "shortcutRow_refresh", so that binding must stay.
    waitForTask(p.ctx().engine().mainSetLocalOption(
        QStringLiteral("keyboard-shortcuts"),
        QStringLiteral(R"({"enabled":true,"pass_through":true,"bindings":[{"action":"refresh","mods":["alt"],"key":"r"}]})")));
    DesktopTabPage::onAddSetting(p.ctx(), SettingsTabKey::general);
    // A ShortcutsConfigureRow built on the same context is clicked, standing in for the configure
    // row on the General tab.
    ShortcutsConfigureRow row(p.ctx());
    row.click();
    // The page is taken from the top of the context's page stack after the click.
    QWidget* page = PageStack::of(p.ctx()).top();
    if (!page || !spinUntil([&] { return page->isVisible(); })) {
        ADD_FAILURE() << "the keyboard-shortcut page did not open";
        return nullptr;
    }
    // Settled before returning, so callers can look at once.
    settle();
    return page;
}

// The keyboard-shortcut page and a dialog it opens.
void lookAtShortcutDialog(wintest::Program& p, const Look& look, const char* part, const std::function<void(QWidget*)>& ask)
{
    // `ask` clicks something on the page that opens a dialog, and the dialog is then looked for in
    // the global bundle's dialog manager.
    QWidget* page = openShortcutPage(p);
    if (!page) {
        return;
    }
    ask(page);
    FFI* global = globalFFI(p.ctx());
    if (!global) {
        ADD_FAILURE() << "no global bundle";
        return;
    }
    OverlayDialogManager& dm = global->dialogManager;
    QWidget* view = waitDialog(dm);
    if (!view) {
        ADD_FAILURE() << "the dialog did not open";
        return;
    }
    settle();
    // The dialog is both root and `opened` in the main window, so it must fit and be drawn over
    // the shortcut page.
    look(QString::fromLatin1(part), Seen{mainWindow(p), view, view});
    // Dismissing the dialog and then popping the page leaves the settings as they were before the
    // page opened.
    dm.dismissAll();
    PageStack::of(p.ctx()).popPage();
}

// The menu of the window's first tab, as a right click on the tab opens it.
void lookAtTabMenu(QWidget* window, const Look& look, const char* menuName)
{
    // Takes the first TabItem that findChildren returns.
    const QList<TabItem*> tabs = window->findChildren<TabItem*>();
    if (tabs.isEmpty()) {
        ADD_FAILURE() << "no tab";
        return;
    }
    // The right click lands inside the tab, a third of its width from the left and halfway down.
    QTest::mouseClick(tabs.first(), Qt::RightButton, {}, QPoint(tabs.first()->width() / 3, tabs.first()->height() / 2));
    QWidget* content = nullptr;
    if (!spinUntil([&] {
            // The menu's content is found by the object name the caller gives, because the camera
            // and terminal windows name it differently.
            content = window->findChild<QWidget*>(QString::fromLatin1(menuName));
            return content && content->isVisible();
        })) {
        ADD_FAILURE() << "the tab's menu did not open";
        return;
    }
    // With a route, its menu is judged as the root; without one, the content itself is.
    PopupMenuRoute* route = PopupMenuRoute::of(content);
    settle();
    look(QStringLiteral("tab menu"), Seen{window, route ? static_cast<QWidget*>(route->menu()) : content, nullptr});
    if (route) {
        // Popping the route closes the menu again.
        route->pop();
    }
}

// A port forward added as a person adds one: the page then says it listens.
void lookWithAForward(QWidget* window, const Look& look)
{
    // Finds the forward page in the session window and its add button; without them there is one
    // failure and no look.
    auto* page = window->findChild<PortForwardPage*>();
    auto* add = page ? page->findChild<QPushButton*>(QStringLiteral("portForwardAdd")) : nullptr;
    if (!add) {
        ADD_FAILURE() << "no port forward page";
        return;
    }
    // Port 0: the system picks a free one.
    QTest::keyClicks(page->localPortCell(), QStringLiteral("0"));
    // Remote port 80 goes with local port 0.
    QTest::keyClicks(page->remotePortCell(), QStringLiteral("80"));
    QTest::mouseClick(add, Qt::LeftButton);
    // Added once the cells are emptied for the next one.
    if (!spinUntil([&] {
            // findChild can return null here; the spin then stops at the first call.
            return page->findChild<QWidget*>(QStringLiteral("portForwardPrompt"))->isVisible() &&
                   page->localPortCell()->text().isEmpty();
        })) {
        ADD_FAILURE() << "the forward was not added";
        return;
    }
    settle();
    // The whole window with the forward listed.
    look(QStringLiteral("with a forward"), Seen{window, nullptr, nullptr});
}

// A file-transfer window with folders and files in both panes, opened after the saved theme
// became the other one and then switched, as the main window's theme card switches every window
// while they are open.
void lookAfterLiveSwitch(wintest::Program& p, bool dark, const Look& look)
{
    // Files placed under $ONDARO_CONFIG_DIR/peer-fs/ and the peer's id, so the remote pane has a
    // folder and a file to list.
    const QDir peerFiles(QString::fromLocal8Bit(qgetenv("ONDARO_CONFIG_DIR")) + QStringLiteral("/peer-fs/") + wintest::kA);
    peerFiles.mkpath(QStringLiteral("Relatorios"));
    QFile file(peerFiles.filePath(QStringLiteral("notas.txt")));
    // The file must open and take all 5 bytes; otherwise there is a failure, but the row goes on.
    if (!file.open(QIODevice::WriteOnly) || file.write("notas") != 5) {
        ADD_FAILURE() << "no file for the remote pane";
    }
    file.close();
    // The other theme is saved first, so the window opens in it.
    waitForTask(MyTheme::changeDarkMode(p.ctx(), dark ? ThemeMode::light : ThemeMode::dark));
    // Because the window opened in the other theme, sessionWindow is given !dark for it.
    QWidget* window = sessionWindow(p, !dark, [&] { return p.manager().newFileTransfer(wintest::kA); });
    HostedWindow* hosted = p.window(1);
    if (!window || !hosted) {
        return;
    }
    // A pane counts as listing once its "fileList" view has a model with at least one row.
    const auto listed = [&](const char* pane) {
        auto* side = window->findChild<QWidget*>(QString::fromLatin1(pane));
        auto* list = side ? side->findChild<QAbstractItemView*>(QStringLiteral("fileList")) : nullptr;
        return list && list->model() && list->model()->rowCount() > 0;
    };
    // Waits for the connecting box to go and the remote pane to fill, so the switch happens with
    // content in view.
    if (!spinUntil([&] { return !dialogShown(window) && listed("remotePane"); })) {
        ADD_FAILURE() << "the remote pane lists nothing";
    }
    // Saving the judged theme should reach the open window as well.
    waitForTask(MyTheme::changeDarkMode(p.ctx(), dark ? ThemeMode::dark : ThemeMode::light));
    // The spin checks the window's own context, not the program's.
    if (!spinUntil([&] { return hosted->context().theme().isDark() == dark; })) {
        ADD_FAILURE() << "the file-transfer window kept its theme";
    }
    settle();
    // The whole window is judged in the theme it was switched to.
    look(QString(), Seen{window, nullptr, nullptr});
}

// --- the table -----------------------------------------------------------------------------------

const QByteArray kThreeDisplays = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"platform": "Windows", "version": "1.2.0",
        "displays": [{"width": 1920, "height": 1080}, {"x": 1920, "width": 1280, "height": 720},
                     {"x": 3200, "width": 1024, "height": 768}]}}})";

// The peer the session windows connect to, answering at once.
const QByteArray kPeerAnswers = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"displays": [{"width": 640, "height": 480}]}}})";

// Two peers answering at once.
const QByteArray kTwoPeersAnswer = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"displays": [{"width": 640, "height": 480}]},
              "222222222": {"displays": [{"width": 640, "height": 480}]}}})";

// Recent and discovered peers, one with an alias as long as a book may hold.
const QByteArray kPeersEverywhere = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "recent_peers": [
        {"id": "111111111", "username": "ana", "hostname": "recepcao-01", "platform": "Windows"},
        {"id": "222222222", "username": "joao", "hostname": "financeiro-02", "platform": "Linux",
         "alias": "Comercial de Equipamentos e Servicos de Informatica do Vale do Sol"}],
    "lan_peers": [{"id": "333333333", "username": "bia", "hostname": "estoque", "platform": "Mac OS"}],
    "online_peers": ["111111111", "333333333"]})";

// A scenario in which the host "bad.example" is reported with the message "Invalid server". The
// settings rows type that host to bring the message up, and the proxy row waits for a label with
// exactly that text.
const QByteArray kRefusing = R"({"invalid_servers": {"bad.example": "Invalid server"}})";

// Builds the table afresh on each call; the big test calls it once.
std::vector<Row> rows()
{
    // The base for page-like rows: scroll bars, and clipping by a scroll area, are expected.
    Allowances page;
    page.scrolls = true;
    // The home page's help card: white text on its pink gradient.
    Allowances home = page;
    // The group list's user badges: white on the user's colour.
    home.partColours = {{QStringLiteral("helpCardText"), QColor(Qt::white)}, {QStringLiteral("userBadge"), QColor(Qt::white)}};
    // The toolbar's show-hide bar is as thick as the design says, thinner than a standard button.
    Allowances toolbar = page;
    // Starts as a copy of `page`; three toolbar buttons may also be cut or squeezed.
    toolbar.mayBeCut = {QStringLiteral("toolbarFullscreen"), QStringLiteral("toolbarMinimize"),
                        QStringLiteral("toolbarCollapse")};
    std::vector<Row> out;

    // Dialogs of the settings.
    out.push_back(dialogRow("server settings", "{}", [](dialogtest::DialogWindow& w) {
        // Opens the dialog and returns its view once shown; the defaults leave its messages
        // hidden.
        showServerSettings(w.ctx(), w.dm());
        return waitDialog(w.dm());
    }));
    out.push_back(dialogRow("server settings with its messages", kRefusing, [](dialogtest::DialogWindow& w) {
        showServerSettings(w.ctx(), w.dm());
        QWidget* view = waitDialog(w.dm());
        // An ftp address first brings up the API field's message. Then a https address, with the
        // refused relay host, brings up the relay field's message.
        dialogtest::retype(in<QLineEdit>(view, "apiServer"), QStringLiteral("ftp://api.example"));
        press(view, "OK");
        spinUntil([&] { return in(view, "apiServerMessage") && in(view, "apiServerMessage")->isVisible(); });
        dialogtest::retype(in<QLineEdit>(view, "apiServer"), QStringLiteral("https://api.example"));
        dialogtest::retype(in<QLineEdit>(view, "relayServer"), QStringLiteral("bad.example"));
        press(view, "OK");
        spinUntil([&] { return in(view, "relayServerMessage") && in(view, "relayServerMessage")->isVisible(); });
        // The newest dialog is returned rather than `view`, so a dialog that closed on OK gives
        // null and the row fails.
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("proxy with its error", kRefusing, [](dialogtest::DialogWindow& w) {
        // The proxy dialog's task is started without being waited on, so this function can go on
        // to fill it while it is open.
        runDetached(changeSocks5Proxy(w.ctx()), QStringLiteral("Failed to open the proxy dialog: "));
        QWidget* view = waitDialog(w.dm());
        // The refused host, so the error from kRefusing shows.
        dialogtest::retype(in<QLineEdit>(view, "proxyServer"), QStringLiteral("bad.example"));
        press(view, "OK");
        spinUntil([&] {
            for (QLabel* l : view->findChildren<QLabel*>()) {
                if (l->isVisible() && l->text() == QStringLiteral("Invalid server")) {
                    return true;
                }
            }
            return false;
        });
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("ID change with its error", "{}", [](dialogtest::DialogWindow& w) {
        changeIdDialog(w.ctx());
        QWidget* view = waitDialog(w.dm());
        // The ID field wraps its QLineEdit, so the edit is found inside it.
        QWidget* field = in(view, "idField");
        QLineEdit* edit = field ? field->findChild<QLineEdit*>() : nullptr;
        if (edit) {
            // Characters are typed and then confirmed with Return, so the dialog shows its error
            // for that input.
            QTest::keyClicks(edit, QStringLiteral("1a"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
        settle();
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("whitelist with its error", "{}", [](dialogtest::DialogWindow& w) {
        changeWhiteList(w.ctx(), {});
        QWidget* view = waitDialog(w.dm());
        if (auto* box = in<QPlainTextEdit>(view, "whitelistBox")) {
            // One valid address and one with an octet above 255, so the error line shows.
            box->setPlainText(QStringLiteral("1.1.1.1\n999.1.1.1"));
        }
        press(view, "OK");
        spinUntil([&] { return in(view, "whitelistError") && in(view, "whitelistError")->isVisible(); });
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("unlock PIN", "{}", [](dialogtest::DialogWindow& w) {
        // Opened with a PIN already given.
        changeUnlockPinDialog(w.ctx(), QStringLiteral("1234"), {});
        return waitDialog(w.dm());
    }));
    out.push_back(dialogRow("two-factor set-up with its error", "{}", [](dialogtest::DialogWindow& w) {
        change2fa(w.ctx(), {});
        QWidget* view = waitDialog(w.dm());
        QWidget* field = in(view, "twoFactorCode");
        if (QLineEdit* edit = field ? field->findChild<QLineEdit*>() : nullptr) {
            // Typed without confirming; the settle below lets the dialog react before it is
            // judged.
            QTest::keyClicks(edit, QStringLiteral("12a"));
        }
        settle();
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("rename", "{}", [](dialogtest::DialogWindow& w) {
        // The name checker always returns "Invalid name", so pressing OK shows that message under
        // the long name.
        runDetached(renameDialog(w.ctx(), kLongCompany, [](QString) {}, [](const QString&) {
                        return std::optional<QString>(QStringLiteral("Invalid name"));
                    }),
                    QStringLiteral("Failed: "));
        QWidget* view = waitDialog(w.dm());
        press(view, "OK");
        settle();
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("delete confirmation", "{}", [](dialogtest::DialogWindow& w) {
        // The delete task does nothing, so nothing changes whatever the dialog calls.
        runDetached(deleteConfirmDialog(w.ctx(), []() -> QCoro::Task<void> { co_return; }, kLongCompany),
                    QStringLiteral("Failed: "));
        return waitDialog(w.dm());
    }));

    // The opener is written inline because it needs its own fake account server.
    out.push_back({"account login with its errors",
                   [](bool dark, const Look& look) -> std::shared_ptr<void> {
                       // Members are destroyed in reverse order, so the window goes before the
                       // server it talks to.
                       struct Login {
                           fake_api::Server fake;
                           std::unique_ptr<dialogtest::DialogWindow> w;
                       };
                       auto l = std::make_shared<Login>();
                       l->fake.start();
                       // The scenario points the window at the fake server's base address.
                       l->w = std::make_unique<dialogtest::DialogWindow>(accounttest::scenarioFor(l->fake.base()));
                       setTheme(l->w->ctx(), dark);
                       runDetached(loginDialog(l->w->ctx()), QStringLiteral("Failed to log in: "));
                       QWidget* view = waitDialog(l->w->dm());
                       // Login is clicked without anything typed, so the dialog shows its error
                       // lines.
                       if (auto* login = in<QPushButton>(view, "loginButton")) {
                           QTest::mouseClick(login, Qt::LeftButton);
                       }
                       settle();
                       // The newest dialog is fetched again, since clicking may leave another
                       // dialog on top.
                       view = newestDialog(l->w->dm());
                       if (!view) {
                           ADD_FAILURE() << "the login dialog did not open";
                           return l;
                       }
                       look(QString(), Seen{l->w->window.get(), view, nullptr});
                       return l;
                   },
                   Allowances{}});

    // The support-desk console's forms and questions.
    // The console's own pages: the sidebar with a company's computers, the library, the technicians
    // and an attendance.
    out.push_back({"console: pages", [](bool dark, const Look& look) -> std::shared_ptr<void> {
                       // One console serves all the views below, each judged with the panel as
                       // root.
                       std::shared_ptr<ConsoleScene> s = openConsole(dark);
                       if (!s->painel) {
                           ADD_FAILURE() << "the console did not open";
                           return s;
                       }
                       QWidget* window = s->w->window.get();
                       // The sidebar with the company's computers, as openConsole left it.
                       look(QStringLiteral("computers"), Seen{window, s->painel, nullptr});
                       // The computer's "Mais" menu, as its button opens it: a window of its own.
                       if (auto* mais = s->painel->findChild<QToolButton*>(QStringLiteral("odMais"))) {
                           QTest::mouseClick(mais, Qt::LeftButton);
                           QWidget* menu = nullptr;
                           if (spinUntil([&] {
                                   menu = s->painel->findChild<QWidget*>(QStringLiteral("odMenuMais"));
                                   return menu && menu->isVisible();
                               })) {
                               settle();
                               look(QStringLiteral("computer menu"), Seen{menu, menu, nullptr});
                               // Closed without waiting; later looks use the panel as root, not
                               // this menu's window.
                               menu->close();
                           } else {
                               ADD_FAILURE() << "the computer's menu did not open";
                           }
                       } else {
                           ADD_FAILURE() << "no menu button on the computer's card";
                       }
                       // The library and the technicians, opened from the sidebar as a click opens them.
                       const auto openFromSidebar = [&](const QString& title) {
                           for (OdEntrada* e : s->painel->findChildren<OdEntrada*>()) {
                               if (e->titulo() == title && e->isVisible()) {
                                   QTest::mouseClick(e, Qt::LeftButton, {}, e->rect().center());
                                   return true;
                               }
                           }
                           ADD_FAILURE() << "no sidebar entry " << title.toStdString();
                           return false;
                       };
                       if (openFromSidebar(QStringLiteral("Biblioteca"))) {
                           // Each page is awaited until it is shown and no longer loading.
                           spinUntil([&] {
                               auto* page = s->painel->findChild<OdBibliotecaPage*>();
                               return page && page->isVisible() && !page->carregando();
                           });
                           settle();
                           look(QStringLiteral("library"), Seen{window, s->painel, nullptr});
                       }
                       if (openFromSidebar(QStringLiteral("Técnicos"))) {
                           spinUntil([&] {
                               auto* page = s->painel->findChild<OdTecnicosPage*>();
                               return page && page->isVisible() && !page->carregando();
                           });
                           settle();
                           look(QStringLiteral("technicians"), Seen{window, s->painel, nullptr});
                       }
                       // The attendance opened by openConsole is shown through the panel's own
                       // call.
                       s->painel->_abrirSessao(s->sessao);
                       // Like the pages above, it is awaited until loaded with no updates in
                       // flight.
                       spinUntil([&] {
                           auto* attendance = s->painel->findChild<OdAtendimentoPage*>();
                           return attendance && attendance->isVisible() && attendance->sessao() &&
                                  attendance->atualizacoesEmCurso() == 0;
                       });
                       settle();
                       look(QStringLiteral("attendance"), Seen{window, s->painel, nullptr});
                       return s;
                   },
                   // The console's red for what removes or refuses is the design's, and so is a tag's
                   // text in its colour on the same colour at 15 %.
                   Allowances{{},
                              {{QStringLiteral("odApagarEmpresa"), QColor(0xFFE84D4Du)},
                               {QStringLiteral("odMenuMaisApagar"), QColor(0xFFE84D4Du)},
                               {QStringLiteral("odEncerrarAtendimento"), QColor(0xFFE84D4Du)},
                               {QStringLiteral("odEtiqueta"), QColor(0xFF1E88E5u)}}}});
    // Opens the new-company form through the panel's call.
    out.push_back(consoleRow("console: new company", [](ConsoleScene& s) { return s.painel->_novoGrupo(); }));
    // The company's record, as the panel lists it, is handed to the form.
    out.push_back(consoleRow("console: edit company",
                             [](ConsoleScene& s) { return s.painel->_renomearGrupo(s.grupoJson()); }));
    out.push_back(consoleRow("console: delete company",
                             [](ConsoleScene& s) { return s.painel->_apagarGrupo(s.grupoJson()); }));
    // The computer's record is handed to the rename-or-move form.
    out.push_back(consoleRow("console: rename or move computer",
                             [](ConsoleScene& s) { return s.painel->_editarEquip(s.equipamentoJson()); }));
    out.push_back(consoleRow("console: delete computer",
                             [](ConsoleScene& s) { return s.painel->_apagarEquip(s.equipamentoJson()); }));
    // Takes no record.
    out.push_back(consoleRow("console: link an access number", [](ConsoleScene& s) { return s.painel->_vincular(); }));
    out.push_back(consoleRow("console: attend", [](ConsoleScene& s) { return s.painel->_atender(s.equipamentoJson()); }));
    // The computer already has the attendance that openConsole opened. Answering the attend form
    // with the first problem type and "Iniciar" therefore brings up the question that is looked
    // at.
    out.push_back(consoleRow(
        "console: attend a computer already in attendance",
        [](ConsoleScene& s) { return s.painel->_atender(s.equipamentoJson()); },
        [](QWidget* form) {
            if (auto* tipo = form->findChild<QComboBox*>(QStringLiteral("tipo_problema"))) {
                // Index 0 is the one type that the injected route returns.
                tipo->setCurrentIndex(0);
            }
            pressIn(form, "Iniciar");
        }));
    out.push_back(consoleRow("console: ask for continuous access", [](ConsoleScene& s) {
        return odPedirContinuo(s.painel, *s.api, s.equipamentoJson());
    }));
    out.push_back(consoleRow("console: switch continuous access off", [](ConsoleScene& s) {
        // A copy of the record with "continuo" set to "ativo", so the same call asks to switch
        // continuous access off.
        QJsonObject ativo = s.equipamentoJson();
        ativo.insert(QStringLiteral("continuo"), QStringLiteral("ativo"));
        return odPedirContinuo(s.painel, *s.api, ativo);
    }));
    out.push_back(consoleRow("console: new technician", [](ConsoleScene& s) {
        // The technicians page replaces the panel, and its edit form opens with no record, that
        // is, for a new technician.
        auto* page = new OdTecnicosPage(*s.api, {});
        s.host->setConteudo(page);
        return page->_editar(std::nullopt);
    }));
    out.push_back(consoleRow("console: edit technician", [](ConsoleScene& s) {
        auto* page = new OdTecnicosPage(*s.api, {});
        s.host->setConteudo(page);
        // Name and role long, so the form shows long server texts.
        return page->_editar(QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("nome"), kLongCompany},
                                         {QStringLiteral("usuario"), QStringLiteral("admin")},
                                         {QStringLiteral("funcao"), kLongCompany}, {QStringLiteral("admin"), true},
                                         {QStringLiteral("ativo"), true}});
    }));
    // Shared by the edit and delete rows, which capture it by value.
    const QJsonObject arquivo{{QStringLiteral("id"), 1}, {QStringLiteral("nome"), kLongCompany + QStringLiteral(".msi")},
                              {QStringLiteral("categoria"), QStringLiteral("Outros")},
                              {QStringLiteral("descricao"), kLongCompany}};
    out.push_back(consoleRow("console: edit library file", [arquivo](ConsoleScene& s) {
        auto* page = new OdBibliotecaPage(*s.api);
        s.host->setConteudo(page);
        return page->_editar(arquivo);
    }));
    out.push_back(consoleRow("console: library upload", [](ConsoleScene& s) {
        // The file to upload is written in the scene's folder under the long name, with ".exe"
        // added.
        const QString path = s.pastas.filePath(QString(kLongCompany).replace(QLatin1Char(' '), QLatin1Char('_')) +
                                               QStringLiteral(".exe"));
        QFile file(path);
        // All 5 bytes must be written; otherwise there is a failure, but the upload is still
        // tried.
        if (!file.open(QIODevice::WriteOnly) || file.write("bytes") != 5) {
            ADD_FAILURE() << "no file to upload";
        }
        file.close();
        // PickedFile hands this path to the page in place of a system dialog.
        auto* page = new OdBibliotecaPage(*s.api, nullptr, std::make_shared<PickedFile>(path));
        s.host->setConteudo(page);
        return page->_enviar();
    }));
    // Written inline because it looks twice: at the empty login and after a refusal.
    out.push_back({"console: login with its error", [](bool dark, const Look& look) -> std::shared_ptr<void> {
                       std::shared_ptr<ConsoleScene> s = openConsole(dark);
                       if (!s->host) {
                           ADD_FAILURE() << "the console did not open";
                           return s;
                       }
                       // The login page replaces the panel in the same window.
                       auto* login = new OdLogin(*s->api, [] {});
                       s->host->setConteudo(login);
                       settle();
                       look(QString(), Seen{s->w->window.get(), login, nullptr});
                       if (auto* user = login->findChild<QLineEdit*>(QStringLiteral("odUsuario"))) {
                           // A long user name, so the refusal is shown beside a long entry.
                           user->setText(kLongCompany);
                       }
                       if (auto* password = login->findChild<QLineEdit*>(QStringLiteral("odSenha"))) {
                           password->setText(QStringLiteral("wrong"));
                       }
                       // Awaited, so the refusal is in place when it is looked at.
                       waitForTask(login->_entrar());
                       settle();
                       // The row fails when the page shows no error, because the second look would
                       // then judge nothing new.
                       if (login->erro().isEmpty()) {
                           ADD_FAILURE() << "the login shows no error";
                       }
                       look(QStringLiteral("refused"), Seen{s->w->window.get(), login, nullptr});
                       return s;
                   },
                   // The design's red for the refusal.
                   Allowances{{}, {{QStringLiteral("odLoginErro"), QColor(0xFFE84D4Du)}}}});
    out.push_back(consoleRow("console: delete library file", [arquivo](ConsoleScene& s) {
        auto* page = new OdBibliotecaPage(*s.api);
        s.host->setConteudo(page);
        return page->_apagar(arquivo);
    }));

    // Ending is asked for once the attendance has loaded.
    out.push_back(consoleRow("console: end attendance", [](ConsoleScene& s) { return showAttendance(s)->_encerrar(); }));
    // Answering with "Encerrar" brings up the question shown after the attendance ends.
    out.push_back(consoleRow(
        "console: attendance ended", [](ConsoleScene& s) { return showAttendance(s)->_encerrar(); },
        [](QWidget* form) { pressIn(form, "Encerrar"); }));
    // The lambda is a coroutine because it awaits the page's call.
    out.push_back(consoleRow("console: plugin parameters", [](ConsoleScene& s) -> QCoro::Task<void> {
        // A plugin with four parameters, of the types arquivo, impressora, com and segredo, and
        // with long texts. The form then shows one field of each kind, and its button menus are
        // opened.
        const QJsonObject plugin{
            {QStringLiteral("id"), 1},
            {QStringLiteral("nome"), QStringLiteral("Instalar a impressora de ") + kLongCompany},
            {QStringLiteral("descricao"), kLongCompany + QStringLiteral(": ") + kLongCompany},
            {QStringLiteral("definicao"),
             QJsonObject{{QStringLiteral("parametros"),
                          QJsonArray{QJsonObject{{QStringLiteral("nome"), QStringLiteral("instalador")},
                                                 {QStringLiteral("rotulo"), QStringLiteral("Instalador da biblioteca")},
                                                 {QStringLiteral("tipo"), QStringLiteral("arquivo")}},
                                     QJsonObject{{QStringLiteral("nome"), QStringLiteral("impressora")},
                                                 {QStringLiteral("rotulo"), QStringLiteral("Impressora")},
                                                 {QStringLiteral("tipo"), QStringLiteral("impressora")}},
                                     QJsonObject{{QStringLiteral("nome"), QStringLiteral("porta")},
                                                 {QStringLiteral("rotulo"), QStringLiteral("Porta serial")},
                                                 {QStringLiteral("tipo"), QStringLiteral("com")}},
                                     QJsonObject{{QStringLiteral("nome"), QStringLiteral("senha")},
                                                 {QStringLiteral("rotulo"), QStringLiteral("Senha do administrador")},
                                                 {QStringLiteral("tipo"), QStringLiteral("segredo")}}}}}}};
        co_await showAttendance(s)->_pedirParams(plugin);
    }));
    // Takes a plan with a long plugin name.
    out.push_back(consoleRow("console: cancel a plan", [](ConsoleScene& s) {
        return showAttendance(s)->_cancelarPlano(
            QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("plugin_nome"), kLongCompany}});
    }));

    // Dialogs of a session.
    out.push_back(sessionDialogRow("connection password", [](dialogtest::SessionDialogWindow& w) {
        // The tag returned must be the one the dialog manager uses for this dialog.
        enterPasswordDialog(w.sid(), w.dm());
        return QStringLiteral("enterPasswordDialog");
    }));
    out.push_back(sessionDialogRow("OS login and password", [](dialogtest::SessionDialogWindow& w) {
        enterUserLoginAndPasswordDialog(w.sid(), w.dm());
        return QStringLiteral("enterUserLoginAndPasswordDialog");
    }));
    out.push_back(sessionDialogRow("message with a server's long text", [](dialogtest::SessionDialogWindow& w) {
        const QString text = kLongCompany + QStringLiteral(" refused the connection: ") + kLongCompany;
        // The message joins the long name twice, longer than a line of the box.
        msgBox(w.sid(), QStringLiteral("error"), QStringLiteral("Connection Error"), text, QString(), w.dm());
        // The tag is built from the same arguments as the box, so it names the box just shown.
        return msgBoxTag(w.sid(), QStringLiteral("error"), QStringLiteral("Connection Error"), text, QString());
    }));

    // The windows.
    out.push_back(programRow("main window", [](wintest::Program& p, bool, const Look& look) {
        // Needs the peer tabs and the global bundle; without either there is one failure and no
        // look.
        auto* peers = mainWindow(p)->findChild<PeerTabPage*>();
        FFI* global = globalFFI(p.ctx());
        if (!peers || !global || !spinUntil([&] { return peers->isVisible(); })) {
            ADD_FAILURE() << "no peer tabs";
            return;
        }
        // Cards in every tab: a favourite, a book and a device group of the logged-in user.
        waitForTask(p.engine().mainStoreFav({QStringLiteral("111111111")}));
        Peer booked;
        booked.id = QStringLiteral("555555555");
        booked.alias = kLongCompany;
        booked.hostname = QStringLiteral("caixa-01");
        booked.platform = QStringLiteral("Windows");
        booked.note = kLongCompany;
        // Serves one address book, "Loja", holding a peer with a long alias and note.
        peertest::BookServer books;
        books.serve(p.engine(), *global, {AddressBookEntry{.name = QStringLiteral("Loja"), .rule = 2, .peers = {booked}}},
                    QStringLiteral("Loja"));
        // One device group, one user and one peer in that group, so the group tab has a card.
        books.fake.setDeviceGroups(R"([{"name": "Recepcao"}])");
        books.fake.setUsers(R"([{"name": "ana"}])");
        books.fake.setPeers(QJsonDocument(QJsonArray{QJsonObject{
                                              {"id", "666666666"},
                                              {"user_name", "ana"},
                                              {"device_group_name", "Recepcao"},
                                              {"note", kLongCompany},
                                              {"info", QJsonObject{{"username", "ana"}, {"device_name", "caixa-02"},
                                                                   {"os", "windows / Windows 11"}}}}})
                                .toJson()
                                .toStdString());
        // Awaited, so the group tab's data is in place before the tabs are clicked.
        waitForTask(global->groupModel.pull());
        // Each peer tab in turn, as a click on it opens it, as big cards and as a list.
        QTabBar* tabs = peers->tabBar();
        // The card view type is set before each pass over the tabs.
        for (const PeerUiType type : {PeerUiType::grid, PeerUiType::list}) {
            peerCardUi(p.ctx()).uiType.setValue(int(type));
            for (int i = 0; i < tabs->count(); ++i) {
                // Tabs hidden on the tab bar are skipped.
                if (!tabs->isTabVisible(i)) {
                    continue;
                }
                // Clicked at the tab's centre, as a person opens it.
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
                spinUntil([&] { return tabs->currentIndex() == i; });
                // Every tab has a card.
                if (!spinUntil([&] {
                        const QList<BasePeerCard*> cards = mainWindow(p)->findChildren<BasePeerCard*>();
                        return std::any_of(cards.begin(), cards.end(), [&](BasePeerCard* c) { return c->isVisibleTo(mainWindow(p)); });
                    })) {
                    ADD_FAILURE() << "no card in the tab " << i;
                }
                settle();
                // The part name gives the tab's index and "cards" or "list".
                look(QStringLiteral("tab %1, %2").arg(i).arg(type == PeerUiType::grid ? QStringLiteral("cards") : QStringLiteral("list")),
                     Seen{mainWindow(p), nullptr, nullptr});
            }
        }
    }, home, kPeersEverywhere));
    // Every settings tab, with home's allowances.
    out.push_back(programRow("settings", [](wintest::Program& p, bool, const Look& look) { lookAtSettings(p, look); }, home));
    // Every tab built in the other theme first, then the window switched while they are open.
    out.push_back(programRow("settings switched live", [](wintest::Program& p, bool dark, const Look& look) {
        // Every tab is built in the other theme without being looked at, then the theme is
        // switched and every tab is opened again and looked at.
        setTheme(p.ctx(), !dark);
        lookAtSettings(p, {});
        setTheme(p.ctx(), dark);
        lookAtSettings(p, look);
    }, home));
    out.push_back(programRow("keyboard-shortcut page", [](wintest::Program& p, bool, const Look& look) {
        // openShortcutPage returns null when the page did not open; its failure is already
        // recorded.
        if (QWidget* page = openShortcutPage(p)) {
            look(QString(), Seen{mainWindow(p), page, nullptr});
            // Popping the page returns to the settings.
            PageStack::of(p.ctx()).popPage();
        }
    }, page));
    out.push_back(programRow("keyboard-shortcut recording", [](wintest::Program& p, bool, const Look& look) {
        lookAtShortcutDialog(p, look, "recording", [](QWidget* page) {
            // The row of the "refresh" binding that openShortcutPage set up, and its edit button.
            QWidget* row = page->findChild<QWidget*>(QStringLiteral("shortcutRow_refresh"));
            if (auto* edit = row ? row->findChild<QToolButton*>(QStringLiteral("shortcutEdit")) : nullptr) {
                edit->click();
            }
        });
    }));
    out.push_back(programRow("keyboard-shortcut reset", [](wintest::Program& p, bool, const Look& look) {
        lookAtShortcutDialog(p, look, "reset question", [](QWidget* page) {
            // The reset button opens its question.
            if (auto* reset = page->findChild<QToolButton*>(QStringLiteral("shortcutsReset"))) {
                reset->click();
            }
        });
    }));
    out.push_back({"remote desktop",
                   [](bool dark, const Look& look) -> std::shared_ptr<void> {
                       // A remote session with three displays of different sizes.
                       auto s = std::make_shared<remotetest::RemoteSession>(kThreeDisplays);
                       if (!s->ffi) {
                           ADD_FAILURE() << "the session did not start";
                           return s;
                       }
                       // The theme is set on the context of the session's page.
                       setTheme(*WindowContext::of(s->page), dark);
                       RemoteToolbar* bar = s->toolbar();
                       if (!bar) {
                           ADD_FAILURE() << "no toolbar";
                           return s;
                       }
                       QWidget* window = bar->window();
                       // The toolbar and each of its menus, judged before view-only mode changes
                       // any of them.
                       lookAtToolbarMenus(window, look);
                       // View-only mode: the keyboard menu shows its modes disabled.
                       auto* keyboard = bar->findChild<IconSubmenuButton*>(QStringLiteral("keyboardMenu"));
                       // Closes the dropdown first when it is open, so the click opens it again
                       // rather than closing it.
                       const auto openKeyboard = [&] {
                           if (keyboard->dropdown()->isVisible()) {
                               keyboard->dropdown()->close();
                           }
                           QTest::mouseClick(keyboard, Qt::LeftButton, {}, keyboard->rect().center());
                           return spinUntil([&] { return keyboard->dropdown()->isVisible(); });
                       };
                       // Triggers the dropdown's action whose text is exactly that.
                       const auto trigger = [&](const char* text) {
                           for (QAction* a : keyboard->dropdown()->actions()) {
                               if (a->text() == QLatin1String(text)) {
                                   a->trigger();
                                   return;
                               }
                           }
                           ADD_FAILURE() << "no entry " << text;
                       };
                       // View mode is switched on, judged, and switched off again, so later looks
                       // see the toolbar in its normal state.
                       if (keyboard && openKeyboard()) {
                           trigger("View Mode");
                           // Waits for the model to report view-only mode before reopening the
                           // menu.
                           spinUntil([&] { return s->ffi->ffiModel.viewOnly; });
                           if (openKeyboard()) {
                               settle();
                               look(QStringLiteral("keyboardMenu in view-only mode"),
                                    Seen{keyboard->dropdown(), keyboard->dropdown(), nullptr});
                               trigger("View Mode");
                               spinUntil([&] { return !s->ffi->ffiModel.viewOnly; });
                           }
                       }
                       // The displays as buttons of their own, and a call's button that appears later.
                       waitForTask(s->p.engine().mainSetUserDefaultOption(QStringLiteral("show_monitors_toolbar"),
                                                                          QStringLiteral("Y")));
                       // Emitting changed lets the toolbar read the new option; the waiting voice
                       // call adds the call's button.
                       Q_EMIT s->ffi->ffiModel.changed();
                       s->ffi->chatModel.onVoiceCallWaiting();
                       settle();
                       look(QStringLiteral("toolbar with display and call buttons"), Seen{window, bar, nullptr});
                       // The option is set back to an empty value after the look.
                       waitForTask(s->p.engine().mainSetUserDefaultOption(QStringLiteral("show_monitors_toolbar"), QString()));
                       return s;
                   },
                   toolbar});
    // A second peer in a tab beside the first: the selected tab is told from the other.
    out.push_back(programRow("remote desktop with a second tab", [](wintest::Program& p, bool dark, const Look& look) {
        // The second peer must open as a second tab, so the tab keys of window 1 must come to two.
        if (QWidget* window = sessionWindow(p, dark, [&] { return p.manager().newRemoteDesktop(wintest::kA); })) {
            waitForTask(p.manager().newRemoteDesktop(wintest::kB));
            if (!spinUntil([&] { return p.tabKeys(1).size() == 2; })) {
                ADD_FAILURE() << "the second peer opened no tab beside the first";
                return;
            }
            lookWhileAndOnceConnected(window, look);
        }
    }, toolbar, kTwoPeersAnswer));
    out.push_back(programRow("camera", [](wintest::Program& p, bool dark, const Look& look) {
        // After the connected page, the tab's right-click menu is judged as well.
        if (QWidget* window = sessionWindow(p, dark, [&] { return p.manager().newViewCamera(wintest::kA); })) {
            lookWhileAndOnceConnected(window, look);
            lookAtTabMenu(window, look, "remoteTabMenu");
        }
    }, toolbar, kPeerAnswers));
    out.push_back(programRow("file transfer", [](wintest::Program& p, bool dark, const Look& look) {
        // The window is looked at while connecting and once connected.
        if (QWidget* window = sessionWindow(p, dark, [&] { return p.manager().newFileTransfer(wintest::kA); })) {
            lookWhileAndOnceConnected(window, look);
        }
    }, page, kPeerAnswers));
    out.push_back(programRow("file transfer switched live", [](wintest::Program& p, bool dark, const Look& look) {
        // Passes `dark` on, as lookAfterLiveSwitch saves the other theme first.
        lookAfterLiveSwitch(p, dark, look);
    }, page, kPeerAnswers));
    out.push_back(programRow("terminal", [](wintest::Program& p, bool dark, const Look& look) {
        // The terminal's tab menu has its own object name.
        if (QWidget* window = sessionWindow(p, dark, [&] { return p.manager().newTerminal(wintest::kA); })) {
            lookWhileAndOnceConnected(window, look);
            lookAtTabMenu(window, look, "terminalTabMenu");
        }
    }, page, kPeerAnswers));
    out.push_back(programRow("port forward", [](wintest::Program& p, bool dark, const Look& look) {
        // After the connected page, a forward is added and the page is looked at again.
        if (QWidget* window = sessionWindow(p, dark, [&] { return p.manager().newPortForward(wintest::kA, false); })) {
            lookWhileAndOnceConnected(window, look);
            lookWithAForward(window, look);
        }
    }, page, kPeerAnswers));
    out.push_back({"connection manager", [](bool dark, const Look& look) -> std::shared_ptr<void> {
                       // Started with "--cm" and two clients, the first with the long name, so the
                       // window lays out a long client name.
                       auto cm = std::make_shared<shelltest::Launched>(
                           QStringList{"--cm"}, QStringLiteral(R"({"flags": {"outgoing_only": false, "incoming_only": false},
                               "cm_clients": [{"id": 1, "name": "%1", "peer_id": "123456789"},
                                              {"id": 2, "name": "Ana", "peer_id": "987654321"}]})")
                                                   .arg(kLongCompany)
                                                   .toUtf8());
                       // The launch must have finished with a window; otherwise there is one
                       // failure and no look.
                       if (!cm->finished || !cm->window()) {
                           ADD_FAILURE() << "the connection manager did not start";
                           return cm;
                       }
                       setTheme(cm->ctx(), dark);
                       // A timeout here is not reported; the look runs on whatever is shown.
                       spinUntil([&] { return cm->window()->isVisible(); });
                       settle();
                       look(QString(), Seen{cm->window(), nullptr, nullptr});
                       return cm;
                   },
                   page});
    out.push_back({"install page", [](bool dark, const Look& look) -> std::shared_ptr<void> {
                       // Started with "--silent" and "--install".
                       auto install = std::make_shared<shelltest::Launched>(QStringList{"--silent", "--install"},
                                                                            wintest::kNeither);
                       if (!install->finished || !install->window()) {
                           ADD_FAILURE() << "the install page did not start";
                           return install;
                       }
                       // The theme is set, then the events settle before the look.
                       setTheme(install->ctx(), dark);
                       settle();
                       look(QString(), Seen{install->window(), nullptr, nullptr});
                       return install;
                   },
                   page});
    return out;
}

// Each drop-down list of the view, opened as a click opens it: its list is a window of its own,
// which has its window's colours only when they are handed to it.
void lookAtDropDowns(const QString& where, const Seen& seen, const std::function<void(const QString&, const Seen&)>& judge)
{
    // With no root given, the whole window is searched.
    QWidget* root = seen.root ? seen.root : seen.window;
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        // Pages beside the one shown (the settings' other tabs) are visible but outside the view.
        if (!combo->isVisible() || combo->visibleRegion().isEmpty() || !combo->isEnabled() ||
            combo->window() != seen.window || combo->count() == 0) {
            continue;
        }
        // Without an object name, the current text names the drop-down.
        const QString name = combo->objectName().isEmpty() ? combo->currentText() : combo->objectName();
        combo->showPopup();
        // The list's view sits in a popup window of its own, which is what is judged.
        QWidget* list = combo->view()->window();
        // A list that does not show in time is a non-fatal failure, and the loop moves on.
        if (!spinUntil([&] { return list->isVisible(); })) {
            ADD_FAILURE() << "the drop-down " << name.toStdString() << " did not open";
            continue;
        }
        settle();
        // Judged as its own window, under the place name plus " / drop-down " and its name.
        judge(where + QStringLiteral(" / drop-down ") + name, Seen{list, list, nullptr});
        // Hidden again and awaited, so the next combo's list opens alone.
        combo->hidePopup();
        spinUntil([&] { return !list->isVisible(); });
    }
}

// What the look-over judged, as a person would see it: with ONDARO_LOOK_GRABS naming a folder,
// each view is saved there as a picture.
void saveGrab(QString name, const Seen& seen)
{
    // Nothing is saved unless the variable names a folder.
    const QString folder = qEnvironmentVariable("ONDARO_LOOK_GRABS");
    if (folder.isEmpty() || !seen.window) {
        return;
    }
    // Each run of characters other than ASCII letters and digits becomes one "-": "tab 0, cards
    // Dark" becomes "tab-0-cards-Dark".
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    // The whole window is grabbed even when the view judged was only a part of it.
    seen.window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

// Runs every row in the light and then the dark theme. It judges each view the row hands over, and
// each drop-down in it, then checks that every designed look was judged in both themes.
TEST(LookOver, EveryWindowIsReadableAndWholeInBothThemes)
{
    // ONDARO_LOOK_ROW narrows the run to the rows whose name holds it, while a look is mended.
    const QString only = qEnvironmentVariable("ONDARO_LOOK_ROW");
    // The designed looks judged in each theme (light, dark).
    QSet<QString> judgedLooks[2];
    for (const Row& row : rows()) {
        // When the variable is unset, `only` is empty, and contains() of an empty string is true,
        // so every row runs.
        if (!QString::fromLatin1(row.name).contains(only)) {
            continue;
        }
        for (const bool dark : {false, true}) {
            const QString theme = dark ? QStringLiteral("Dark") : QStringLiteral("Light");
            // Names the row and the theme in every failure raised while it runs.
            SCOPED_TRACE(std::string(row.name) + ", " + theme.toStdString());
            int looked = 0;
            // Saves a grab, copies the row's allowances, adds the shared pairs and the designed
            // looks of this theme, and turns each fault into a non-fatal failure. The fault's text
            // is shortened to 80 characters.
            const auto judge = [&](const QString& where, const Seen& seen) {
                saveGrab(where + QStringLiteral(" ") + theme, seen);
                Allowances allow = row.allow;
                // Appended to the copy, so the row's own pairs are kept beside the shared ones.
                allow.partPairs += kPartPairs;
                for (const DesignedLook& d : kDesignedLooks) {
                    allow.fixedLooks.insert(QString::fromLatin1(d.name), dark ? d.dark : d.light);
                }
                // Judged looks are gathered per theme, for the check after all rows.
                for (const looktest::Fault& f : looktest::lookOver(seen, allow, &judgedLooks[dark])) {
                    ADD_FAILURE() << where.toStdString() << " [" << theme.toStdString() << "] " << f.objectName.toStdString()
                                  << " \"" << f.text.left(80).toStdString() << "\" " << f.what.toStdString();
                }
            };
            // Counts views and names them; after judging a view, it also opens and judges each
            // drop-down in it.
            const Look look = [&](const QString& part, const Seen& seen) {
                ++looked;
                const QString where = part.isEmpty() ? QString::fromLatin1(row.name)
                                                     : QString::fromLatin1(row.name) + QStringLiteral(" / ") + part;
                judge(where, seen);
                lookAtDropDowns(where, seen, judge);
            };
            // What the row opened stays alive until its views are judged, and is then released.
            std::shared_ptr<void> kept = row.open(dark, look);
            EXPECT_GT(looked, 0) << "nothing of the row was looked at";
            kept.reset();
            // Lets events queued by the teardown run before the next theme or row opens.
            settle();
        }
    }
    // A designed look no row showed was never judged: every one is in view somewhere, in both themes.
    for (const bool dark : {false, true}) {
        for (const DesignedLook& d : kDesignedLooks) {
            // A narrowed run may show only some looks, so the check holds only when every row ran.
            EXPECT_TRUE(!only.isEmpty() || judgedLooks[dark].contains(QString::fromLatin1(d.name)))
                << d.name << " was judged in no view of the " << (dark ? "dark" : "light") << " theme";
        }
    }
}

namespace {

// Faults are matched by how their text starts, so the measured numbers after the expected prefix
// may vary.
bool anyStartsWith(const QStringList& faults, const char* start)
{
    return std::any_of(faults.begin(), faults.end(), [&](const QString& f) { return f.startsWith(QLatin1String(start)); });
}

} // namespace

// The checks themselves on a window made for them: each fault they are there to find is found.
TEST(LookOver, TheChecksFindWhatTheyLookFor)
{
    // A window made of one part for each kind of fault, plus parts that must pass, all at fixed
    // places so none overlaps another.
    QWidget window;
    window.resize(400, 300);
    // Every widget gets a white background, black text and a 14-pixel font, unless its own sheet
    // says otherwise.
    window.setStyleSheet(QStringLiteral("QWidget { background: white; color: black; font-size: 14px; }"));
    // Grey #BBBBBB text on white, which the test expects to measure at a contrast of 1.9.
    auto* pale = new QLabel(QStringLiteral("Pale words"), &window);
    pale->setObjectName(QStringLiteral("pale"));
    pale->setStyleSheet(QStringLiteral("color: #BBBBBB;"));
    pale->setGeometry(10, 10, 200, 24);
    // A long text in a 60-pixel label, so it cannot fit.
    auto* cut = new QLabel(QStringLiteral("A line far longer than its label"), &window);
    cut->setObjectName(QStringLiteral("cut"));
    cut->setGeometry(10, 40, 60, 24);
    // Black on white at full width, expected to raise no fault.
    auto* fine = new QLabel(QStringLiteral("Readable"), &window);
    fine->setObjectName(QStringLiteral("fine"));
    fine->setGeometry(10, 70, 200, 24);
    // U+10FFFD is a private-use code point, which the test expects no installed font to draw.
    auto* box = new QLabel(QString::fromUcs4(U"\U0010FFFD box"), &window);
    box->setObjectName(QStringLiteral("box"));
    box->setGeometry(10, 100, 200, 24);
    // An indicator whose border is nearly the white behind it.
    auto* faint = new QCheckBox(QStringLiteral("Faint box"), &window);
    faint->setObjectName(QStringLiteral("faint"));
    faint->setStyleSheet(QStringLiteral("QCheckBox::indicator { border: 1px solid #F4F4F4; background: white; }"));
    faint->setGeometry(10, 130, 200, 24);
    // An icon in a label, drawn almost in the colour behind it.
    auto* hidden = new QLabel(&window);
    hidden->setObjectName(QStringLiteral("hiddenIcon"));
    // A ring in light grey on a transparent pixmap, shown on white.
    QPixmap ring(16, 16);
    ring.fill(Qt::transparent);
    {
        QPainter p(&ring);
        p.setPen(QPen(QColor(0xE8, 0xE8, 0xE8), 2));
        p.drawEllipse(2, 2, 12, 12);
    }
    hidden->setPixmap(ring);
    hidden->setGeometry(10, 160, 16, 16);
    // A list's row whose text reads like the pale label's.
    auto* list = new QListWidget(&window);
    list->setObjectName(QStringLiteral("paleList"));
    auto* row = new QListWidgetItem(QStringLiteral("Pale row"), list);
    // The item's own foreground makes its text the same grey as the pale label.
    row->setForeground(QColor(0xBB, 0xBB, 0xBB));
    list->setGeometry(220, 10, 170, 60);
    // Looks the design fixes: a button to let the page show through and two bars in white, one
    // of each drawn otherwise.
    const auto button = [&](const char* name, const char* sheet, int y) {
        auto* b = new QPushButton(QStringLiteral("Cancel"), &window);
        b->setObjectName(QString::fromLatin1(name));
        b->setStyleSheet(QString::fromLatin1(sheet));
        b->setGeometry(220, y, 120, 28);
    };
    // Filled blue with white text, where the designed look below asks for transparent with black,
    // so both fill and text are reported.
    button("filledCancel", "background: #0071FF; color: white; border: none;", 80);
    // Transparent with black text, which matches the designed look and raises no fault.
    button("clearCancel", "background: transparent; color: black; border: 1px solid #9E9E9E;", 115);
    // Plain frames whose fill is compared with a designed white.
    const auto bar = [&](const char* name, const char* sheet, int y) {
        auto* f = new QFrame(&window);
        f->setObjectName(QString::fromLatin1(name));
        f->setStyleSheet(QString::fromLatin1(sheet));
        f->setGeometry(220, y, 160, 30);
    };
    // Filled #EFEFEF, not the designed white, so its fill is reported.
    bar("greyBar", "background: #EFEFEF; border: 1px solid #555555;", 150);
    // Filled white, so it matches.
    bar("whiteBar", "background: white; border: 1px solid #555555;", 190);
    // A number centred in its field is read where it is drawn.
    auto* centred = new QLineEdit(QStringLiteral("100"), &window);
    centred->setObjectName(QStringLiteral("centredField"));
    centred->setAlignment(Qt::AlignCenter);
    centred->setGeometry(220, 230, 160, 30);
    window.show();
    // ASSERT stops the test when the window never shows, since no pixel check could mean anything
    // then.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();

    // Each fault as "name: what".
    const auto faultsOver = [&](const Allowances& allow, QSet<QString>* judged) {
        QStringList out;
        for (const looktest::Fault& f : looktest::lookOver(Seen{&window, nullptr, nullptr}, allow, judged)) {
            out << f.objectName + QStringLiteral(": ") + f.what;
        }
        return out;
    };
    // With no allowances, each planted fault must be found and the passing parts must not appear.
    const QStringList found = faultsOver({}, nullptr);
    const auto has = [&](const char* start) { return anyStartsWith(found, start); };
    EXPECT_TRUE(has("pale: contrast 1.9")) << found.join(" | ").toStdString();
    EXPECT_TRUE(has("cut: is cut: needs")) << found.join(" | ").toStdString();
    EXPECT_TRUE(has("box: shows a box for U+10FFFD")) << found.join(" | ").toStdString();
    EXPECT_TRUE(has("faint: its box stands out")) << found.join(" | ").toStdString();
    EXPECT_TRUE(has("hiddenIcon: its glyph stands out")) << found.join(" | ").toStdString();
    // A list row is reported under the list's name followed by "row" and its index.
    EXPECT_TRUE(has("paleList row 0: contrast 1.9")) << found.join(" | ").toStdString();
    EXPECT_FALSE(has("fine")) << found.join(" | ").toStdString();
    EXPECT_FALSE(has("centredField")) << found.join(" | ").toStdString();

    // A pair the design fixes is checked as that pair: the same pale text then passes.
    Allowances part;
    // The same grey and white declared as a designed pair, which should take the pale label out of
    // the faults.
    part.partPairs = {{QColor(0xFFBBBBBBu), QColor(Qt::white)}};
    QStringList withPart;
    for (const looktest::Fault& f : looktest::lookOver(Seen{&window, nullptr, nullptr}, part)) {
        withPart << f.objectName;
    }
    EXPECT_FALSE(withPart.contains("pale")) << withPart.join(" | ").toStdString();
    // The cut label is still reported, since a colour pair does not excuse a cut.
    EXPECT_TRUE(withPart.contains("cut")) << withPart.join(" | ").toStdString();

    // A designed look is measured whatever the contrast says.
    Allowances designed;
    // The designed look for both buttons: a transparent fill and black text.
    const looktest::FixedLook clear{QColor(Qt::transparent), QColor(Qt::black)};
    designed.fixedLooks = {{QStringLiteral("filledCancel"), clear},
                           {QStringLiteral("clearCancel"), clear},
                           {QStringLiteral("greyBar"), {QColor(Qt::white)}},
                           {QStringLiteral("whiteBar"), {QColor(Qt::white)}}};
    QSet<QString> judged;
    const QStringList againstDesign = faultsOver(designed, &judged);
    const auto against = [&](const char* start) { return anyStartsWith(againstDesign, start); };
    EXPECT_TRUE(against("filledCancel: is filled with #0071ff")) << againstDesign.join(" | ").toStdString();
    EXPECT_TRUE(against("filledCancel: has text colour #ffffff")) << againstDesign.join(" | ").toStdString();
    EXPECT_TRUE(against("greyBar: is filled with #efefef")) << againstDesign.join(" | ").toStdString();
    EXPECT_FALSE(against("clearCancel")) << againstDesign.join(" | ").toStdString();
    EXPECT_FALSE(against("whiteBar")) << againstDesign.join(" | ").toStdString();
    // Every fixed look in view is recorded as judged, whether it passed or not, so all four names
    // must come back.
    EXPECT_EQ(judged, QSet<QString>(designed.fixedLooks.keyBegin(), designed.fixedLooks.keyEnd()));
    // The two ends of the scale: black on white gives 21. Grey 0x777777 on white gives 4.48, just
    // below 4.5.
    EXPECT_NEAR(looktest::contrast(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(looktest::contrast(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}
