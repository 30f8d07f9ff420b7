/*
 * Runs one port-forward tab. The constructor starts the page's own session through a new FFI
 * bundle, registers that bundle with the registry, and lays out a prompt above a scrolling table.
 * rebuildRows redraws the whole table from m_forwards. refreshTunnelConfig reloads m_forwards from
 * the peer record the engine returns, on each show and after each add or remove. Adds, removes and
 * RDP requests reach the engine as detached coroutines keyed by the session id, and a QPointer
 * keeps them off a page deleted during an await. The destructor hands the bundle to the registry
 * and closes the session in the background.
 */
#include "desktop/pages/port_forward_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "common/fixed_colors.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/tab_controller.h"
#include "common/window_context.h"
#include "desktop/pages/session_page_parts.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/multi_window_host.h"

namespace {

// The prefix makes this key differ from the bare peer id that a remote page of the same peer uses
// for its bundle in the same registry.
QString registryTag(const QString& peerId)
{
    return QStringLiteral("pf_") + peerId;
}

// Column stretch of local port, arrow gap, remote host, remote port, action.
constexpr int kStretch[] = {3, 1, 4, 3, 2};

// A large cell's font is 1.25 times the default, so a 10 pt font becomes 12.5 pt; forward rows use
// large cells and headers use normal ones.
QLabel* cellLabel(const QString& text, bool large, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Hosts come from the peer record.
    label->setTextFormat(Qt::PlainText);
    if (large) {
        QFont f = label->font();
        f.setPointSizeF(f.pointSizeF() * 1.25);
        label->setFont(f);
    }
    return label;
}

// The parent must be non-null, because the 20 px pixmap is drawn at the parent's device pixel
// ratio.
QLabel* arrow(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(app_icons::pixmap(QStringLiteral("arrow_right"), QColor(0x75, 0x75, 0x75), 20,
                                       parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// One row of the table, its cells spread by the column stretches.
QWidget* tableRow(const QList<QWidget*>& cells, QWidget* parent, const char* name)
{
    // Every caller passes five cells, one per kStretch entry, because cell i takes stretch
    // kStretch[i].
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    // A null cell still takes its column's stretch as empty space. That is why the header, add row
    // and forward rows line up even where a column is blank.
    for (int i = 0; i < cells.size(); ++i) {
        if (cells[i]) {
            // Cells built without a parent, such as the add row's line edits and buttons, become
            // children of the row here, so deleting the row deletes them.
            cells[i]->setParent(row);
            layout->addWidget(cells[i], kStretch[i]);
        } else {
            layout->addStretch(kStretch[i]);
        }
    }
    return row;
}

} // namespace

// Text that is not a JSON object reads as an empty object, so it gives nothing here too. An empty
// list gives an empty table, not nothing.
std::optional<QList<PortForwardEntry>> portForwardsOfPeerRecord(const QString& record)
{
    const QJsonDocument doc = QJsonDocument::fromJson(record.toUtf8());
    const QJsonValue list = doc.object().value(QStringLiteral("port_forwards"));
    if (!list.isArray()) {
        return std::nullopt;
    }
    QList<PortForwardEntry> out;
    // Each item must be [local port, host, remote port], and any further elements are ignored. For
    // example, [8080, "localhost", 80] gives 8080 to localhost:80.
    for (const QJsonValue& item : list.toArray()) {
        const QJsonArray f = item.toArray();
        // One malformed item rejects the whole list, so the caller keeps its previous table rather
        // than showing part of it.
        if (f.size() < 3 || !f.at(0).isDouble() || !f.at(1).isString() || !f.at(2).isDouble()) {
            return std::nullopt;
        }
        out.append({f.at(0).toInt(), f.at(1).toString(), f.at(2).toInt()});
    }
    return out;
}

bool isPortCellText(const QString& text)
{
    // Each alternative covers one range: 0-9, 10-99, 100-999, 1000-9999, 10000-59999, 60000-64999,
    // 65000-65499, 65500-65529 and 65530-65535. So "6553" passes, while "65536" and "065" fail.
    static const QRegularExpression port(QStringLiteral(
        "^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$"));
    // Empty text is accepted so that the user can clear a cell.
    return text.isEmpty() || port.match(text).hasMatch();
}

PortForwardPage::PortForwardPage(WindowContext& ctx, PortForwardPageArgs args, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_args(std::move(args))
    , m_ffi(std::make_unique<FFI>(ctx))
{
    setObjectName(QStringLiteral("portForwardPage"));
    SessionStartOptions options;
    options.isPortForward = true;
    options.isRdp = m_args.isRDP;
    options.password = m_args.password;
    options.isSharedPassword = m_args.isSharedPassword;
    options.forceRelay = m_args.forceRelay;
    options.connToken = m_args.connToken;
    options.loginMethod = m_args.loginMethod;
    // The session starts before any widget exists, using only the options copied from the
    // arguments.
    m_ffi->start(m_args.id, options);
    // The tab-close dialog and other code can find this bundle under the tag until the destructor
    // moves it into the registry's closing list.
    ctx.registry().put<FFI>(m_ffi.get(), registryTag(m_args.id));
    qCDebug(lcWindows).noquote() << "Port forward page init success with id " + m_args.id;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(0);
    m_prompt = buildPrompt();
    outer->addWidget(m_prompt);
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("portForwardBox"));
    box->setFrameShape(QFrame::Box);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(box);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows widget has no parent here; scroll->setWidget takes ownership of it.
    m_rows = new QWidget();
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    scroll->setWidget(m_rows);
    boxLayout->addWidget(scroll);
    outer->addWidget(box, 1);
    // The remove glyphs take the theme's colour.
    connect(&ctx.theme(), &WindowTheme::changed, this, [this] { rebuildRows(); });

    // In RDP mode the three add cells stay null. rebuildRows and its cell loop check for that, and
    // no add row is built.
    if (!m_args.isRDP) {
        m_localPort = buildPortCell(QStringLiteral("portForwardLocalPort"));
        m_remoteHost = new QLineEdit();
        m_remoteHost->setObjectName(QStringLiteral("portForwardRemoteHost"));
        m_remoteHost->setPlaceholderText(QStringLiteral("localhost"));
        m_remotePort = buildPortCell(QStringLiteral("portForwardRemotePort"));
    }
    // The first build runs with an empty list, so outside RDP the prompt stays hidden until the
    // first show loads forwards.
    rebuildRows();

    QPointer<PortForwardPage> self(this);
    // This runs on the event loop after the constructor returns, and the QPointer skips it if the
    // page is deleted before then.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_args.tabController && self->m_args.tabController->onSelected) {
            self->m_args.tabController->onSelected(self->m_args.id);
        }
    });
}

PortForwardPage::~PortForwardPage()
{
    // The QPointer is taken before the unique pointer is moved away, so the background task can
    // still reach the bundle and can tell whether it is gone.
    const QPointer<FFI> bundle(m_ffi.get());
    const QString tag = registryTag(m_args.id);
    // The registry keeps the bundle while it closes.
    keepClosingBundle(m_ctx.registry(), std::move(m_ffi), tag);
    // The coroutine captures nothing and gets its context, bundle and tag as by-value parameters.
    // Its frame holds its own copies, so it never reads the page being destroyed. A failed close
    // is only logged, and the dialogs are still dismissed and the bundle released.
    runDetached(
        [](QPointer<WindowContext> ctx, QPointer<FFI> ffi, QString tag) -> QCoro::Task<void> {
            if (!ffi) {
                co_return;
            }
            try {
                co_await ffi->close();
            } catch (const std::exception& e) {
                qCWarning(lcWindows).noquote() << "Failed to close the session: " + QString::fromUtf8(e.what());
            }
            // Each pointer is checked again after the await, because the window context or the
            // bundle may have been destroyed while the close ran.
            if (!ctx || !ffi) {
                co_return;
            }
            ffi->dialogManager.dismissAll();
            releaseClosingBundle(ctx->registry(), ffi, tag);
        }(QPointer<WindowContext>(&m_ctx), bundle, tag),
        QStringLiteral("Failed to close the session: "));
}

QLineEdit* PortForwardPage::buildPortCell(const QString& name)
{
    auto* cell = new QLineEdit();
    cell->setObjectName(name);
    // A cell holds nothing or a whole port: any other edit empties it.
    connect(cell, &QLineEdit::textEdited, cell, [cell](const QString& text) {
        // textEdited fires only on user edits, not on clear(), so clearing does not re-enter this
        // slot. Typing "7" after "6553" gives "65537", which fails, and the cell empties.
        if (!isPortCellText(text)) {
            cell->clear();
        }
    });
    return cell;
}

QWidget* PortForwardPage::buildPrompt()
{
    auto* prompt = new QWidget(this);
    prompt->setObjectName(QStringLiteral("portForwardPrompt"));
    auto* column = new QVBoxLayout(prompt);
    column->setContentsMargins(0, 0, 0, 8);
    auto* bar = new QLabel(translate(m_ctx, QStringLiteral("Listening ...")), prompt);
    bar->setFixedHeight(45);
    bar->setAlignment(Qt::AlignCenter);
    bar->setObjectName(QStringLiteral("portForwardListening"));
    bar->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(fixed_colors::css(fixed_colors::kGreen800)));
    column->addWidget(bar);
    auto* tip = new QLabel(translate(m_ctx, QStringLiteral("not_close_tcp_tip")), prompt);
    tip->setObjectName(QStringLiteral("portForwardTip"));
    tip->setAlignment(Qt::AlignCenter);
    setTextRole(tip, TextRole::secondary);
    tip->setStyleSheet(QStringLiteral("font-size: 11px;"));
    column->addWidget(tip);
    return prompt;
}

void PortForwardPage::updatePrompt()
{
    // An RDP page always shows the listening bar; a forwarding page shows it only while at least
    // one forward is listed.
    m_prompt->setVisible(m_args.isRDP || !m_forwards.isEmpty());
}

void PortForwardPage::rebuildRows()
{
    // The add row's cells survive the rebuild with their texts.
    for (QLineEdit* cell : {m_localPort, m_remoteHost, m_remotePort}) {
        if (cell) {
            cell->setParent(nullptr);
        }
    }
    // Deleting an old row deletes its children, which is why the add cells were detached first.
    // takeAt also removes the trailing stretch, whose widget() is null, so delete does nothing for
    // it.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // RDP tables have no Action column, so their header passes a null fifth cell instead.
    auto header = [this](bool action) {
        QList<QWidget*> cells = {cellLabel(translate(m_ctx, QStringLiteral("Local Port")), false, m_rows), nullptr,
                                 cellLabel(translate(m_ctx, QStringLiteral("Remote Host")), false, m_rows),
                                 cellLabel(translate(m_ctx, QStringLiteral("Remote Port")), false, m_rows)};
        cells << (action ? cellLabel(translate(m_ctx, QStringLiteral("Action")), false, m_rows) : nullptr);
        return tableRow(cells, m_rows, "portForwardHeader");
    };
    QPointer<PortForwardPage> self(this);
    if (m_args.isRDP) {
        m_rowsLayout->addWidget(header(false));
        auto* button = new QPushButton(translate(m_ctx, QStringLiteral("New RDP")));
        button->setObjectName(QStringLiteral("portForwardNewRdp"));
        connect(button, &QPushButton::clicked, this, [self] {
            if (self) {
                runDetached(self->newRdp(), QStringLiteral("Failed to start RDP: "));
            }
        });
        // The RDP row is fixed: the button sits in the local-port column, and localhost and RDP
        // are plain labels with no action cell.
        m_rowsLayout->addWidget(tableRow({button, arrow(m_rows), cellLabel(QStringLiteral("localhost"), true, m_rows),
                                          cellLabel(QStringLiteral("RDP"), true, m_rows), nullptr},
                                         m_rows, "portForwardRdpRow"));
    } else {
        m_rowsLayout->addWidget(header(true));
        auto* add = new QPushButton(translate(m_ctx, QStringLiteral("Add")));
        add->setObjectName(QStringLiteral("portForwardAdd"));
        connect(add, &QPushButton::clicked, this, [self] {
            if (self) {
                runDetached(self->addFromCells(), QStringLiteral("Failed to add the port forward: "));
            }
        });
        m_rowsLayout->addWidget(
            tableRow({m_localPort, arrow(m_rows), m_remoteHost, m_remotePort, add}, m_rows, "portForwardAddRow"));
        for (int i = 0; i < m_forwards.size(); ++i) {
            const PortForwardEntry f = m_forwards.at(i);
            auto* remove = new QPushButton();
            remove->setObjectName(QStringLiteral("portForwardRemove"));
            // A bare glyph in the theme's text colour on the row's own background.
            const QColor glyph = MyTheme::colors(m_ctx.theme().isDark()).text;
            // The glyph colour is read at each rebuild. That is why the theme's changed signal
            // rebuilds the rows.
            remove->setIcon(QIcon(app_icons::pixmap(QStringLiteral("close"), glyph, 16, devicePixelRatioF())));
            remove->setFlat(true);
            remove->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 4px; }"));
            // The engine removes a forward by its local port, so only that port is captured, by
            // value.
            connect(remove, &QPushButton::clicked, this, [self, port = f.localPort] {
                if (self) {
                    runDetached(self->removeForward(port), QStringLiteral("Failed to remove the port forward: "));
                }
            });
            QWidget* row = tableRow({cellLabel(QString::number(f.localPort), true, m_rows), nullptr,
                                     cellLabel(f.remoteHost, true, m_rows),
                                     cellLabel(QString::number(f.remotePort), true, m_rows), remove},
                                    m_rows, "portForwardRow");
            // Rows 1, 3, 5 and so on fill with the alternate base colour, and the others stay
            // transparent.
            row->setAutoFillBackground(i % 2 == 1);
            row->setBackgroundRole(QPalette::AlternateBase);
            m_rowsLayout->addWidget(row);
        }
    }
    // The stretch keeps the rows at the top of the scroll area when there are few of them.
    m_rowsLayout->addStretch(1);
    updatePrompt();
}

// The peer record is read synchronously from the engine on the calling thread.
bool PortForwardPage::refreshTunnelConfig()
{
    const std::optional<QList<PortForwardEntry>> forwards =
        portForwardsOfPeerRecord(m_ctx.engine().mainGetPeerSync(m_args.id));
    if (!forwards) {
        qCDebug(lcWindows).noquote() << "Port forward " + m_args.id + ": the peer record has no usable forwards";
        return false;
    }
    // Entries compare field by field. An unchanged list, as on most shows, leaves the widgets
    // alone.
    if (*forwards != m_forwards) {
        m_forwards = *forwards;
        rebuildRows();
    }
    return true;
}

void PortForwardPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // An RDP page shows a fixed row and does not track forwards.
    if (!m_args.isRDP) {
        refreshTunnelConfig();
    }
}

QCoro::Task<void> PortForwardPage::addFromCells()
{
    bool localOk = false;
    bool remoteOk = false;
    const int localPort = m_localPort->text().toInt(&localOk);
    const int remotePort = m_remotePort->text().toInt(&remoteOk);
    // Empty cells fail toInt, so an add with a port missing ends silently.
    if (!localOk || !remoteOk) {
        co_return;
    }
    const QString hostText = m_remoteHost->text();
    const QString host = hostText.trimmed();
    // A host of only spaces is rejected. An empty host is sent as localhost, as its placeholder
    // shows.
    if (!hostText.isEmpty() && host.isEmpty()) {
        co_return;
    }
    // A second forward of a listed port would silently replace the first one's listener.
    for (const PortForwardEntry& f : std::as_const(m_forwards)) {
        // Local port 0 is allowed more than once; any other listed local port stops the add with a
        // debug line.
        if (f.localPort == localPort && localPort != 0) {
            qCDebug(lcWindows).noquote() << "Port forward " + m_args.id + ": local port " +
                                                QString::number(localPort) + " is already forwarded";
            co_return;
        }
    }
    // A second press while the first add waits would pass the check above with the same port.
    if (m_adding) {
        // The flag is checked after the duplicate check and set before the await, so only one add
        // can be in flight.
        co_return;
    }
    QPointer<PortForwardPage> self(this);
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    const QString remoteHost = host.isEmpty() ? QStringLiteral("localhost") : host;
    // The session id is read before the await, while the bundle is certainly still held by the
    // page.
    const QUuid session = m_ffi->sessionId();
    m_adding = true;
    try {
        co_await m_ctx.engine().sessionAddPortForward(session, localPort, remoteHost, remotePort);
    } catch (...) {
        // The flag is reset only if the page still exists. The error is rethrown for runDetached
        // to log with its message, and the cells keep their text.
        if (self) {
            m_adding = false;
        }
        throw;
    }
    // The page may have been deleted while the engine worked; members are touched only after this
    // check.
    if (!self) {
        co_return;
    }
    m_adding = false;
    m_localPort->clear();
    m_remoteHost->clear();
    m_remotePort->clear();
    // The table is reloaded from the peer record, not updated locally, so it shows what the engine
    // actually stored.
    refreshTunnelConfig();
}

// If the engine call throws, runDetached logs it and the table is not reloaded.
QCoro::Task<void> PortForwardPage::removeForward(int localPort)
{
    QPointer<PortForwardPage> self(this);
    const QUuid session = m_ffi->sessionId();
    co_await m_ctx.engine().sessionRemovePortForward(session, localPort);
    if (self) {
        refreshTunnelConfig();
    }
}

// Nothing reloads afterwards: the RDP row never changes.
QCoro::Task<void> PortForwardPage::newRdp()
{
    const QUuid session = m_ffi->sessionId();
    co_await m_ctx.engine().sessionNewRdp(session);
}
