/*
 * Shows the incoming-connection service as a coloured dot, a translated status line, a "Start
 * service" link while the service is stopped and, when the public server is in use, a note linking
 * to server setup. The constructor builds one of two layouts: a single fixed-height row, or, for
 * an incoming-only engine, a status row above a link row. It then calls rebuild() and starts a
 * one-second SingleFlightPoll. rebuild() derives the colour, the text and what is visible from
 * StateGlobal's service status, the registry's stop-service flag and m_usingPublicServer, and
 * reruns whenever the status or the flag signals a change. Each poll runs updateStatus(), which
 * writes the engine's reported status and video connection count into StateGlobal.
 */
#include "desktop/widgets/online_status_widget.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/build_links.h"
#include "common/detached.h"
#include "common/launcher.h"
#include "common/object_registry.h"
#include "common/observable.h"
#include "common/options.h"
#include "common/single_flight_poll.h"
#include "common/translate.h"
#include "common/widgets/link_button.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/checked_number.h"

using namespace std::chrono_literals;

namespace {

// These are the dot colours rebuild() picks from: orange while stopped or connecting, green when
// ready, red otherwise.
const QColor kOrange = QColor::fromRgb(0xF5, 0x85, 0x3B);
const QColor kGreen = QColor::fromRgb(0x32, 0xBE, 0xA6);
const QColor kRed = QColor::fromRgb(0xE0, 0x4F, 0x5F);

// Dot keeps a pointer to the owner's m_dotColor rather than a copy, so rebuild() only assigns the
// colour and calls update(); the owner is the dot's parent, so the colour outlives the dot.
class Dot final : public QWidget {
public:
    explicit Dot(const QColor* color, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(*m_color);
        // A corner radius of half the 8-px side turns the rounded rectangle into a circle.
        p.drawRoundedRect(rect(), 4, 4);
    }

private:
    const QColor* m_color;
};

std::optional<int> integerOf(const QJsonValue& v)
{
    // A missing key gives an undefined QJsonValue, so a missing key and any non-number both yield
    // nullopt rather than zero.
    if (!v.isDouble()) {
        return std::nullopt;
    }
    return wholeNumber(v.toDouble());
}

} // namespace

OnlineStatusWidget::OnlineStatusWidget(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_incomingOnly(ctx.engine().isIncomingOnly())
    , m_stopService(ctx.registry().find<ObservableBool>(QString::fromLatin1(kStopServiceTag)))
{
    setObjectName(QStringLiteral("onlineStatus"));
    m_dot = new Dot(&m_dotColor, this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("statusText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setStyleSheet(QStringLiteral("font-size: 14px;"));
    m_startService = linkButton(translate(ctx, QStringLiteral("Start service")), 14, this);
    m_startService->setObjectName(QStringLiteral("startService"));
    m_note = new QWidget(this);
    auto* noteRow = new QHBoxLayout(m_note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(0);
    auto* comma = new QLabel(QStringLiteral(", "), m_note);
    comma->setStyleSheet(QStringLiteral("font-size: 14px;"));
    m_setupServer = linkButton(translate(ctx, QStringLiteral("setup_server_tip")), 14, m_note);
    m_setupServer->setObjectName(QStringLiteral("setupServerTip"));
    noteRow->addWidget(comma);
    noteRow->addWidget(m_setupServer);

    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(0);
    statusRow->addSpacing(14);
    statusRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    statusRow->addSpacing(14);
    // In incoming-only mode the text is fixed at 226 px with the link on its own row below, and
    // the note is hidden for good, since rebuild() never shows it in this mode.
    if (m_incomingOnly) {
        m_text->setFixedWidth(226);
        statusRow->addWidget(m_text);
        statusRow->addStretch(1);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(0);
        column->addLayout(statusRow);
        auto* linkRow = new QHBoxLayout;
        linkRow->setContentsMargins(22, 2, 0, 0);
        linkRow->addWidget(m_startService);
        linkRow->addStretch(1);
        column->addLayout(linkRow);
        m_note->hide();
    } else {
        // Otherwise everything sits on a single 42-px row: dot, text, link, note.
        setFixedHeight(42);
        statusRow->addWidget(m_text);
        statusRow->addSpacing(14);
        statusRow->addWidget(m_startService);
        statusRow->addWidget(m_note);
        statusRow->addStretch(1);
        setLayout(statusRow);
    }

    connect(m_startService, &QPushButton::clicked, this, [this] {
        runDetached(start_service(m_ctx, true), QStringLiteral("Failed to start the service: "));
    });
    connect(m_setupServer, &QPushButton::clicked, this, [this] { openWebLink(m_ctx, publicServerOfferLink()); });
    if (m_stopService) {
        connect(m_stopService, &ObservableBool::valueChanged, this, &OnlineStatusWidget::rebuild);
    }
    connect(&ctx.stateGlobal(), &StateGlobal::svcStatusChanged, this, &OnlineStatusWidget::rebuild);
    // Running this once before the poll starts makes the dot and text show the current state at
    // once; m_usingPublicServer stays true until the first poll answers.
    rebuild();
    m_poll = new SingleFlightPoll(1s, [this](PollTicket t) { return updateStatus(t); }, this);
}

OnlineStatusWidget::~OnlineStatusWidget() = default;

bool OnlineStatusWidget::serviceStopped() const
{
    return m_stopService && m_stopService->value();
}

QString OnlineStatusWidget::statusText() const
{
    return m_text->text();
}

void OnlineStatusWidget::rebuild()
{
    const StateGlobal::SvcStatus status = m_ctx.stateGlobal().svcStatus();
    const bool stopped = serviceStopped();
    // A stopped service wins over the reported status: stopped and ready gives orange, "Service is
    // not running", and the link shown.
    if (stopped || status == StateGlobal::SvcStatus::connecting) {
        m_dotColor = kOrange;
    } else {
        m_dotColor = status == StateGlobal::SvcStatus::ready ? kGreen : kRed;
    }
    m_dot->update();
    // This is emitted after the dot colour is set but before the text and visibilities change.
    Q_EMIT statusBuilt();
    QString key;
    if (stopped) {
        key = QStringLiteral("Service is not running");
    } else if (status == StateGlobal::SvcStatus::connecting) {
        key = QStringLiteral("connecting_status");
    } else if (status == StateGlobal::SvcStatus::notReady) {
        key = QStringLiteral("not_ready_status");
    } else {
        key = QStringLiteral("Ready");
    }
    m_text->setText(translate(m_ctx, key));
    m_startService->setVisible(stopped);
    // The note needs all four conditions: not incoming-only, not stopped, ready, and on the public
    // server.
    m_note->setVisible(!m_incomingOnly && !stopped && status == StateGlobal::SvcStatus::ready && m_usingPublicServer);
}

QCoro::Task<void> OnlineStatusWidget::updateStatus(PollTicket ticket)
{
    talvoren::TalvorenImpl& engine = m_ctx.engine();
    const QString text = co_await engine.mainGetConnectStatus();
    // The widget or poll may have moved on during the await; an invalid ticket ends the run
    // without touching any state.
    if (!ticket.valid()) {
        co_return;
    }
    // Malformed JSON yields an empty object, so status_num is missing and the poll ends with
    // nothing changed.
    const QJsonObject status = QJsonDocument::fromJson(text.toUtf8()).object();
    const std::optional<int> num = integerOf(status.value(QStringLiteral("status_num")));
    if (!num) {
        co_return;
    }
    StateGlobal& state = m_ctx.stateGlobal();
    // 0 maps to connecting, 1 to ready, and any other whole number, e.g. -1 or 2, to notReady.
    state.setSvcStatus(*num == 0   ? StateGlobal::SvcStatus::connecting
                       : *num == 1 ? StateGlobal::SvcStatus::ready
                                   : StateGlobal::SvcStatus::notReady);
    const bool publicServer = co_await engine.mainIsUsingPublicServer();
    if (!ticket.valid()) {
        co_return;
    }
    // The widget is rebuilt only on a change, since of all the displayed parts only the note
    // depends on this flag.
    if (publicServer != m_usingPublicServer) {
        m_usingPublicServer = publicServer;
        rebuild();
    }
    // The count is written only when the key holds a number; otherwise the previous count stays.
    if (const std::optional<int> count = integerOf(status.value(QStringLiteral("video_conn_count")))) {
        state.setVideoConnCount(*count);
    }
}
