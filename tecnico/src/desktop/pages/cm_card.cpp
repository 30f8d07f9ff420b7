/*
 * Builds the card shown for each incoming client in the connection-manager window. The card has a
 * header with avatar, name, peer id, session kind and a running connected time, a grid of
 * permission toggles, and a panel of action buttons. CmConnectionCard owns the CmHeader and
 * rebuilds its lower half, board plus panel, whenever ServerModel signals a change, so the button
 * list follows the model. User actions pass through checkClickTime with the client's connection id
 * and then start an engine call through runDetached with a failure prefix. A shared CmElapsed lets
 * a newer card of the same connection take over the seconds count.
 */
#include "desktop/pages/cm_card.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

#include "common/checks.h"
#include "common/detached.h"
#include "common/formatting.h"
#include "common/outside_text.h"
#include "common/str_color.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/msgbox.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/setting_controls.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/cm_card_rules.h"
#include "models/ffi_bundle.h"

namespace {

constexpr int kAvatarSize = 70;
const QColor kAccent(0xFF0071FF);
const QColor kGreen(0xFF388E3C);
const QColor kRed(0xFFE53935);
const QColor kPurple(0xFF7B1FA2);
const QColor kOff(0xFF616161);

// One permission: the name shared with permissionToggleNames and the engine switch call, the
// Client flag it mirrors, its label key and its icon name.
struct Toggle {
    const char* name;
    // A pointer to member, so the board reads and flips any flag through (*client).*field without
    // a switch per permission.
    bool Client::*field;
    const char* label;
    const char* icon;
};

const Toggle kToggles[] = {
    {"keyboard", &Client::keyboard, "Enable keyboard/mouse", "keyboard"},
    {"clipboard", &Client::clipboard, "Enable clipboard", "copy"},
    {"audio", &Client::audio, "Enable audio", "volume_up"},
    {"file", &Client::file, "Enable file copy and paste", "upload"},
    {"restart", &Client::restart, "Enable remote restart", "refresh"},
    {"recording", &Client::recording, "Enable recording session", "videocam"},
    {"block_input", &Client::blockInput, "Enable blocking user input", "block"},
    {"privacy_mode", &Client::privacyMode, "Enable privacy mode", "visibility_off"},
};

// Linear search over the eight table entries; a name not in the table gives null.
const Toggle* toggleOf(const QString& name)
{
    for (const Toggle& t : kToggles) {
        if (name == QLatin1String(t.name)) {
            return &t;
        }
    }
    return nullptr;
}

// The single place where the card reaches the global bundle; every caller treats null as "nothing
// to do".
FFI* bundleOf(WindowContext& ctx)
{
    return globalFFI(ctx);
}

// A button whose press runs one action and whose release runs another, each with the press's
// position in global coordinates.
class CmButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Optional. When set, it runs on a left press, before the button's normal press handling.
    std::function<void(QPoint)> onTapDown;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (onTapDown && event->button() == Qt::LeftButton) {
            onTapDown(event->globalPosition().toPoint());
        }
        // Forwarding keeps the pressed look and the clicked signal on release, so a button can
        // carry both a press action and a click action.
        QPushButton::mousePressEvent(event);
    }
};

// What a reader sees as the first character: a whole emoji or accented letter, not half of one.
QString firstCharacter(const QString& text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // The end of the first grapheme cluster: 2 for an emoji stored as a surrogate pair, 1 for a
    // plain letter.
    const qsizetype end = graphemes.toNextBoundary();
    // A non-positive answer falls back to one code unit, so the initial is never empty.
    return text.left(end > 0 ? end : 1);
}

} // namespace

QWidget* buildCmAvatar(const Client& client, QWidget* parent)
{
    auto* box = new QLabel(parent);
    box->setObjectName(QStringLiteral("cmAvatar"));
    box->setFixedSize(kAvatarSize, kAvatarSize);
    // Only a picture the record carries: a web address the peer names is never fetched, which
    // would tell a server of the peer's choosing this computer's address.
    if (client.avatar.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = client.avatar.indexOf(QLatin1Char(','));
        QImage image;
        // A data: URL without a comma, or without ";base64" just before the comma, leaves the
        // image null and falls through to the letter avatar. So does undecodable image data.
        if (comma > 0 && client.avatar.left(comma).endsWith(QLatin1String(";base64"))) {
            image.loadFromData(QByteArray::fromBase64(client.avatar.mid(comma + 1).toLatin1()));
        }
        if (!image.isNull()) {
            // The picture is scaled to cover the square, with overflow cropped, and "initial" is
            // cleared so the property shows which form was drawn.
            box->setPixmap(QPixmap::fromImage(image.scaled(kAvatarSize, kAvatarSize, Qt::KeepAspectRatioByExpanding,
                                                           Qt::SmoothTransformation)));
            box->setProperty("initial", QString());
            return box;
        }
    }
    // An empty name draws "?". The rounded square's colour comes from str2color of the name.
    const QString initial = client.name.isEmpty() ? QStringLiteral("?") : firstCharacter(client.name);
    QPixmap square(kAvatarSize, kAvatarSize);
    square.fill(Qt::transparent);
    {
        QPainter p(&square);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor::fromRgba(str2color(client.name)));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, kAvatarSize, kAvatarSize), 15, 15);
        QFont f = p.font();
        f.setPixelSize(40);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, kAvatarSize, kAvatarSize), Qt::AlignCenter, initial);
    }
    box->setPixmap(square);
    box->setProperty("initial", initial);
    return box;
}

CmHeader::CmHeader(WindowContext& ctx, ClientPtr client, std::shared_ptr<CmElapsed> elapsed, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_client(std::move(client))
    , m_elapsed(elapsed ? std::move(elapsed) : std::make_shared<CmElapsed>())
{
    // Claiming the counter makes tick on any older header that shares this record return early, so
    // the seconds are not counted twice.
    m_elapsed->counter = this;
    setObjectName(QStringLiteral("cmHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 4);
    row->addWidget(buildCmAvatar(*m_client, this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    auto* name = plainLabel(QString(), this);
    name->setObjectName(QStringLiteral("cmName"));
    name->setToolTip(outsideToolTip(m_client->name));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    name->setMaximumWidth(150);
    // Elided at 150 px to match the maximum width; the tooltip carries the whole name.
    name->setText(name->fontMetrics().elidedText(outsideText(m_client->name), Qt::ElideRight, 150));
    column->addWidget(name);
    auto* peer = plainLabel(QStringLiteral("(") + outsideText(m_client->peerId) + QStringLiteral(")"), this);
    peer->setObjectName(QStringLiteral("cmPeerId"));
    column->addWidget(peer);
    m_kind = plainLabel(QString(), this);
    m_kind->setObjectName(QStringLiteral("cmKind"));
    column->addWidget(m_kind);
    m_state = plainLabel(QString(), this);
    m_state->setObjectName(QStringLiteral("cmState"));
    // The waiting text is longer than the narrow window: it wraps rather than being cut.
    m_state->setWordWrap(true);
    column->addWidget(m_state);
    column->addStretch(1);
    row->addLayout(column, 1);

    auto* chat = new QToolButton(this);
    chat->setObjectName(QStringLiteral("cmChatButton"));
    chat->setAutoRaise(true);
    chat->setFocusPolicy(Qt::NoFocus);
    chat->setIconSize(QSize(24, 24));
    // File-transfer clients get the file-log icon and page; every other type gets the chat icon
    // and page.
    const bool file = m_client->type() == ClientType::file;
    chat->setIcon(QIcon(app_icons::pixmap(file ? QStringLiteral("file_transfer") : QStringLiteral("chat2"), kAccent,
                                          24, devicePixelRatioF())));
    connect(chat, &QToolButton::clicked, this, [this] {
        // Copied out before the guarded call, so the deferred action holds the client by shared
        // pointer and the context by reference and never touches the header, which may be gone by
        // then.
        const ClientPtr client = m_client;
        WindowContext& ctx = m_ctx;
        checkClickTime(ctx, client->id, [&ctx, client] {
            FFI* global = bundleOf(ctx);
            if (!global) {
                return;
            }
            if (client->type() == ClientType::file) {
                runDetached(global->chatModel.toggleCMFilePage(), QStringLiteral("Failed to toggle the file log: "));
            } else {
                // Chat pages are keyed by the peer id together with the connection id.
                runDetached(global->chatModel.toggleCMChatPage(MessageKey{client->peerId, client->id}),
                            QStringLiteral("Failed to toggle the chat: "));
            }
        });
    });
    m_chat = chat;
    row->addWidget(chat, 0, Qt::AlignTop);
    refresh();
    QPointer<CmHeader> self(this);
    // The first of a chain of one-second single shots. The QPointer drops the callback if the
    // header was destroyed first.
    m_timer = ctx.clock().singleShot(1000, [self] {
        if (self) {
            self->tick();
        }
    });
    // After the first frame: the new client becomes the current one and names the window.
    ctx.clock().singleShot(0, [self] {
        if (!self) {
            return;
        }
        if (FFI* global = bundleOf(self->m_ctx)) {
            // The tab controller's callback is optional; the connection id is passed as text.
            if (const auto& onSelected = global->serverModel.tabController().onSelected) {
                onSelected(QString::number(self->m_client->id));
            }
        }
    });
}

CmHeader::~CmHeader()
{
    // Cancelling the pending tick stops the clock from holding a callback for this header; the
    // QPointer check would also turn it into a no-op.
    if (m_timer) {
        m_timer->cancel();
    }
}

void CmHeader::tick()
{
    // Returning here also skips rescheduling, so a superseded header's timer chain ends for good.
    if (m_elapsed->counter != this) {
        // A newer card of this connection counts now.
        return;
    }
    // Seconds advance only while authorized and still connected, so the time freezes on
    // disconnect. The timer is rescheduled either way, so counting resumes if the state changes
    // back.
    if (m_client->authorized && !m_client->disconnected) {
        ++m_elapsed->seconds;
        refresh();
    }
    QPointer<CmHeader> self(this);
    m_timer = m_ctx.clock().singleShot(1000, [self] {
        if (self) {
            self->tick();
        }
    });
}

void CmHeader::refresh()
{
    // Remote sessions get no kind line, and the label is hidden. The port-forward text is not
    // translated and appends the client's forward description.
    QString kind;
    switch (m_client->type()) {
    case ClientType::terminal:
        kind = translate(m_ctx, QStringLiteral("Terminal"));
        break;
    case ClientType::file:
        kind = translate(m_ctx, QStringLiteral("Transfer file"));
        break;
    case ClientType::camera:
        kind = translate(m_ctx, QStringLiteral("View camera"));
        break;
    case ClientType::portForward:
        kind = QStringLiteral("Port Forward: ") + m_client->portForward;
        break;
    case ClientType::remote:
        break;
    }
    m_kind->setText(kind);
    m_kind->setVisible(!kind.isEmpty());
    // Until the client is authorized, the waiting text replaces the timer. After that, the word is
    // followed by m_elapsed->seconds formatted by formatDurationToTime.
    if (!m_client->authorized) {
        m_state->setText(translate(m_ctx, QStringLiteral("Request access to your device")) + QStringLiteral("..."));
    } else {
        const QString word = translate(m_ctx, m_client->disconnected ? QStringLiteral("Disconnected")
                                                                     : QStringLiteral("Connected"));
        m_state->setText(word + QStringLiteral(" ") +
                         formatDurationToTime(std::chrono::seconds(m_elapsed->seconds)));
    }
    const ClientType type = m_client->type();
    // The chat button appears only once the client is authorized, and only for remote, file and
    // camera sessions; terminal and port-forward sessions never show it.
    m_chat->setVisible(m_client->authorized &&
                       (type == ClientType::remote || type == ClientType::file || type == ClientType::camera));
}

CmConnectionCard::CmConnectionCard(WindowContext& ctx, ClientPtr client, std::shared_ptr<CmElapsed> elapsed,
                                   QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_client(std::move(client))
{
    // The connection id in the object name tells one client's card from another's.
    setObjectName(QStringLiteral("cmCard_") + QString::number(m_client->id));
    setFocusPolicy(Qt::NoFocus);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // The header must exist before rebuild, which calls m_header->refresh.
    m_header = new CmHeader(ctx, m_client, std::move(elapsed), this);
    m_column->addWidget(m_header);
    rebuild();
    if (FFI* global = bundleOf(ctx)) {
        // Every ServerModel change rebuilds the whole lower half and refreshes the header. The
        // connection is bound to this card, so it ends when the card is destroyed.
        connect(&global->serverModel, &ServerModel::changed, this, &CmConnectionCard::rebuild);
    }
}

void CmConnectionCard::rebuild()
{
    // The old lower half is hidden at once but deleted later, because rebuild can run from a click
    // handler on one of its own buttons.
    if (m_lower) {
        m_lower->hide();
        m_lower->deleteLater();
    }
    m_header->refresh();
    m_lower = new QWidget(this);
    auto* column = new QVBoxLayout(m_lower);
    column->setContentsMargins(0, 0, 0, 0);
    if (QWidget* board = buildBoard(m_lower)) {
        column->addWidget(board);
    }
    column->addStretch(1);
    column->addWidget(buildPanel(m_lower));
    // Stretch factor 1 gives the lower half all the height the header leaves.
    m_column->addWidget(m_lower, 1);
}

QWidget* CmConnectionCard::buildBoard(QWidget* parent)
{
    // Privacy mode counts as supported whenever the engine's list text is anything other than the
    // literal "[]".
    const bool privacy = m_ctx.engine().mainSupportedPrivacyModeImpls() != QLatin1String("[]");
    const QStringList names = permissionToggleNames(*m_client, privacy);
    if (names.isEmpty()) {
        return nullptr;
    }
    // Toggles stay clickable unless the built-in option is exactly "N"; an empty or unrecognised
    // value keeps them changeable.
    const bool changeable =
        m_ctx.engine().mainGetBuildinOption(QStringLiteral("enable-perm-change-in-accept-window")) != QLatin1String("N");
    auto* board = new QWidget(parent);
    board->setObjectName(QStringLiteral("cmPermissionBoard"));
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(8, 4, 8, 4);
    column->addWidget(plainLabel(translate(m_ctx, QStringLiteral("Permissions")), board));
    auto* grid = new QGridLayout();
    for (int i = 0; i < names.size(); ++i) {
        const Toggle* t = toggleOf(names[i]);
        const bool on = (*m_client).*(t->field);
        QColor color = on ? kAccent : kOff;
        // An ON toggle that cannot be changed is drawn at 60% opacity. OFF is the same grey in
        // both cases.
        if (on && !changeable) {
            color.setAlphaF(0.6);
        }
        auto* button = new QToolButton(board);
        button->setObjectName(QStringLiteral("cmToggle_") + QLatin1String(t->name));
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(40, 40);
        button->setIconSize(QSize(24, 24));
        button->setIcon(QIcon(app_icons::pixmap(QLatin1String(t->icon), Qt::white, 24, devicePixelRatioF())));
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; background: %1; }")
                                  .arg(color.name(QColor::HexArgb)));
        button->setProperty("on", on);
        button->setToolTip(translate(m_ctx, QLatin1String(t->label)) + QStringLiteral(": ") +
                           (on ? QStringLiteral("ON") : QStringLiteral("OFF")));
        if (changeable) {
            const ClientPtr client = m_client;
            QPointer<CmConnectionCard> self(this);
            WindowContext& ctx = m_ctx;
            connect(button, &QToolButton::clicked, this, [&ctx, client, t, self] {
                checkClickTime(ctx, client->id, [&ctx, client, t, self] {
                    // The new value is read from the shared client when the click is handled, not
                    // when the board was built, so repeated clicks alternate. The local flag is
                    // set to it without waiting for the engine call, and the rebuild redraws the
                    // board.
                    const bool next = !((*client).*(t->field));
                    runDetached(ctx.engine().cmSwitchPermission(client->id, QLatin1String(t->name), next),
                                QStringLiteral("Failed to switch the permission: "));
                    (*client).*(t->field) = next;
                    if (self) {
                        self->rebuild();
                    }
                });
            });
        }
        // Four toggles per row: index 5 lands at row 1, column 1.
        grid->addWidget(button, i / 4, i % 4);
    }
    column->addLayout(grid);
    return board;
}

QWidget* CmConnectionCard::buildButton(QWidget* parent, const QString& textKey, const QColor& color,
                                       std::function<void()> action, std::function<void(QPoint)> onTapDown)
{
    auto* button = new CmButton(translate(m_ctx, textKey), parent);
    button->setObjectName(QStringLiteral("cmButton_") + textKey);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(28);
    // Qt::transparent is a marker here: it selects the grey outlined style instead of a filled
    // background.
    if (color == Qt::transparent) {
        button->setProperty("buttonStyle", QStringLiteral("greyOutlined"));
        button->setStyleSheet(QStringLiteral("QPushButton { border-radius: 10px; }"));
    } else {
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 10px; "
                                             "background: %1; color: white; }")
                                  .arg(color.name(QColor::HexArgb)));
    }
    const int connId = m_client->id;
    WindowContext& ctx = m_ctx;
    if (action) {
        // The action runs only through checkClickTime, which is given the connection id.
        connect(button, &QPushButton::clicked, this,
                [&ctx, connId, action] { checkClickTime(ctx, connId, action); });
    }
    if (onTapDown) {
        // The guard takes the client's connection id; the tap's position goes to the action.
        button->onTapDown = [&ctx, connId, onTapDown](QPoint pos) {
            // The position is captured by value, so the action gets the press point even if
            // checkClickTime runs it later.
            checkClickTime(ctx, connId, [onTapDown, pos] { onTapDown(pos); });
        };
    }
    return button;
}

QWidget* CmConnectionCard::buildPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("cmControlPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 4, 4, 4);
    // Without the global bundle the panel has no buttons at all.
    FFI* global = bundleOf(m_ctx);
    if (!global) {
        return panel;
    }
    ServerModel& server = global->serverModel;
    CmPanelInputs in;
    in.canElevate = m_ctx.engine().cmCanElevate();
    in.showElevation = server.showElevation();
    in.approveMode = server.approveMode();
    in.hideElevateInAccept =
        m_ctx.engine().mainGetBuildinOption(QStringLiteral("hide-elevate-button-in-accept-window")) ==
        QLatin1String("Y");
    // cmPanelButtons decides which keys appear and in what order; the loop below only maps each
    // key to a colour, an action and row placement. A key it does not recognise adds nothing.
    const QStringList keys = cmPanelButtons(*m_client, in);
    const ClientPtr client = m_client;
    WindowContext& ctx = m_ctx;
    // Held weakly, so an accept or elevate that runs after the model is gone leaves it alone.
    QPointer<ServerModel> model(&server);
    const auto minimize = [&ctx] { ctx.stateGlobal().windowOperations().minimize(-1); };
    const auto accept = [model, client] {
        if (model) {
            model->sendLoginResponse(client, true);
        }
    };
    const auto elevate = [&ctx, model, client] {
        if (model) {
            model->setShowElevation(false);
        }
        runDetached(ctx.engine().cmElevatePortable(client->id), QStringLiteral("Failed to elevate: "));
    };
    const auto disconnect = [&ctx, client] {
        runDetached(ctx.engine().cmCloseConnection(client->id), QStringLiteral("Failed to disconnect: "));
    };
    const auto answer = [&ctx, client](bool yes) {
        runDetached(ctx.engine().cmHandleIncomingVoiceCall(client->id, yes),
                    QStringLiteral("Failed to answer the voice call: "));
    };
    QHBoxLayout* row = nullptr;
    // place starts a new row when asked, or when there is no row yet; otherwise the widget joins
    // the current row. For example, Accept (new row) followed by Dismiss (same row) puts the two
    // side by side.
    const auto place = [&](QWidget* w, bool newRow) {
        if (newRow || !row) {
            row = new QHBoxLayout();
            column->addLayout(row);
        }
        row->addWidget(w);
    };
    // In the session panel an "Accept" key answers a voice call. The first Accept branch is
    // skipped there, and the later one handles it.
    const bool sessionPanel = cmPanelOf(*client) == CmPanel::session;
    for (const QString& key : keys) {
        // The order is accept, then elevation, then minimize. Elevation first turns off the
        // model's elevation prompt, then asks the engine.
        if (key == QLatin1String("Accept and Elevate")) {
            place(buildButton(panel, key, kGreen,
                              [accept, elevate, minimize] {
                                  accept();
                                  elevate();
                                  minimize();
                              }),
                  true);
        } else if (key == QLatin1String("Accept") && !sessionPanel) {
            place(buildButton(panel, key, kAccent,
                              [accept, minimize] {
                                  accept();
                                  minimize();
                              }),
                  true);
        } else if (key == QLatin1String("Cancel")) {
            // Cancel joins the row before it, and starts a row only when it is the first button.
            place(buildButton(panel, key, Qt::transparent, disconnect), row == nullptr);
        } else if (key == QLatin1String("Audio input")) {
            QPointer<QWidget> guard(panel);
            // Audio input has no click action; it opens on press through onTapDown, so the menu
            // appears at the press point.
            place(buildButton(panel, key, kAccent, {},
                              [&ctx, guard](QPoint pos) {
                                  runDetached(
                                      [](WindowContext& c, QPointer<QWidget> g, QPoint at) -> QCoro::Task<void> {
                                          // The device list is fetched first. The no-device prompt
                                          // needs only the global bundle, while the menu needs the
                                          // panel, which may have been destroyed during the await.
                                          const auto info = co_await AudioInput::getDevicesInfo(c, true, true);
                                          if (info.devices.isEmpty()) {
                                              if (FFI* f = globalFFI(c)) {
                                                  msgBox(f->sessionId(), QStringLiteral("custom-nocancel-info"),
                                                         QStringLiteral("Prompt"),
                                                         QStringLiteral("no_audio_input_device_tip"), QString(),
                                                         f->dialogManager);
                                              }
                                              co_return;
                                          }
                                          if (!g) {
                                              co_return;
                                          }
                                          QList<QWidget*> rows;
                                          for (const QString& device : info.devices) {
                                              auto* radio = new QRadioButton();
                                              radio->setObjectName(QStringLiteral("cmAudioDevice"));
                                              radio->setFixedHeight(18);
                                              // The radio for the device that is current is
                                              // pre-checked; the others start unchecked.
                                              radio->setChecked(device == info.current);
                                              radio->setText(radio->fontMetrics().elidedText(device, Qt::ElideRight, 220));
                                              // Choosing a device starts the engine call detached
                                              // and closes the popup through its route, when the
                                              // radio sits in one.
                                              QObject::connect(radio, &QRadioButton::clicked, radio, [&c, device, radio] {
                                                  runDetached(AudioInput::setDevice(c, device, true, true),
                                                              QStringLiteral("Failed to set the audio input: "));
                                                  if (PopupMenuRoute* route = PopupMenuRoute::of(radio)) {
                                                      route->pop();
                                                  }
                                              });
                                              rows << radio;
                                          }
                                          // The global press point becomes window coordinates and
                                          // serves as a 1×1 anchor rectangle for the menu.
                                          const QPoint local = g->window()->mapFromGlobal(at);
                                          co_await showMenuAt(g->window(), rows, QRect(local, QSize(1, 1)));
                                      }(ctx, guard, pos),
                                      QStringLiteral("Failed to open the audio inputs: "));
                              }),
                  true);
        } else if (key == QLatin1String("Stop voice call")) {
            place(buildButton(panel, key, kRed,
                              [&ctx, client] {
                                  runDetached(ctx.engine().cmCloseVoiceCall(client->id),
                                              QStringLiteral("Failed to end the voice call: "));
                              }),
                  false);
        } else if (key == QLatin1String("Accept")) {
            place(buildButton(panel, key, kAccent, [answer] { answer(true); }), true);
        } else if (key == QLatin1String("Dismiss")) {
            place(buildButton(panel, key, kRed, [answer] { answer(false); }), false);
        } else if (key == QLatin1String("Switch Sides")) {
            place(buildButton(panel, key, kPurple,
                              [&ctx, client] {
                                  runDetached(ctx.engine().cmSwitchBack(client->id),
                                              QStringLiteral("Failed to switch sides back: "));
                              }),
                  true);
        } else if (key == QLatin1String("Elevate")) {
            place(buildButton(panel, key, kAccent,
                              [elevate, minimize] {
                                  elevate();
                                  minimize();
                              }),
                  true);
        } else if (key == QLatin1String("Disconnect")) {
            place(buildButton(panel, key, kRed, disconnect), true);
        } else if (key == QLatin1String("Close")) {
            place(buildButton(panel, key, kAccent,
                              [&ctx, client] {
                                  runDetached(
                                      [](WindowContext& c, int id) -> QCoro::Task<void> {
                                          // Removal is awaited before the count, so the count
                                          // already excludes this connection. The window closes
                                          // only when the engine reports 0 clients left.
                                          co_await c.engine().cmRemoveDisconnectedConnection(id);
                                          const quint64 left = co_await c.engine().cmGetClientsLength();
                                          if (left == 0) {
                                              c.stateGlobal().windowOperations().close(-1);
                                          }
                                      }(ctx, client->id),
                                      QStringLiteral("Failed to close the connection: "));
                              }),
                  true);
        }
    }
    return panel;
}
