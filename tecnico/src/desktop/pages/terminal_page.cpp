/*
 * A terminal tab page. It borrows its peer's connection bundle from TerminalConnectionManager,
 * makes a TerminalModel for its terminal id, registers that model with the bundle and shows it
 * through TerminalMouseInteraction. The model reports resizes, frame scheduling and closing, and
 * the page turns these into padding, focus and closing its tab. Focus goes to the view only after
 * a non-zero grid was reported, only while the page is the visible, selected tab, and only when no
 * dialog of the bundle is open. The destructor takes things down in reverse: view, registration,
 * model, then the connection.
 */
#include "desktop/pages/terminal_page.h"

#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "common/detached.h"
#include "common/launcher.h"
#include "common/translate.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/tab_controller.h"
#include "common/window_context.h"
#include "desktop/widgets/terminal_mouse_interaction.h"
#include "models/ffi_bundle.h"
#include "models/terminal/talvoren_terminal.h"
#include "models/terminal/terminal_connection_manager.h"
#include "models/terminal/terminal_controller.h"
#include "models/terminal/terminal_log.h"
#include "models/terminal/terminal_model.h"

namespace {

constexpr int kDefaultHorizontalPadding = 5;
constexpr int kDefaultVerticalPadding = 2;

} // namespace

// Vertical padding is the space below the last whole row, split between top and bottom. With
// height 100 and cell 17 there are 5 rows and 15 px left over: 7 on top, 8 below. Horizontal
// padding is always 5.
QMargins TerminalPage::calculatePadding(double height, std::optional<double> cellHeight)
{
    const QMargins fallback(kDefaultHorizontalPadding, kDefaultVerticalPadding, kDefaultHorizontalPadding,
                            kDefaultVerticalPadding);
    // A non-finite or non-positive height or cell height, or a missing cell height, gives the 5/2
    // fallback.
    if (!std::isfinite(height) || height <= 0 || !cellHeight || !std::isfinite(*cellHeight) || *cellHeight <= 0) {
        return fallback;
    }
    const double rows = std::floor(height / *cellHeight);
    // A height below one cell, such as 10 with cell 17, also falls back.
    if (rows <= 0) {
        return fallback;
    }
    const double rest = height - rows * *cellHeight;
    if (!std::isfinite(rest) || rest < 0) {
        return fallback;
    }
    // Pixels are whole: the odd one goes below.
    const int top = int(std::floor(rest / 2));
    const int bottom = int(std::floor(rest)) - top;
    return QMargins(kDefaultHorizontalPadding, top, kDefaultHorizontalPadding, bottom);
}

TerminalPage::TerminalPage(WindowContext& ctx, TerminalPageArgs args, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_args(std::move(args))
{
    setAutoFillBackground(true);
    if (m_args.tabController) {
        // Kept so the destructor can disconnect it before anything else is torn down.
        m_tabStateSubscription = connect(m_args.tabController, &DesktopTabController::stateChanged, this,
                                         &TerminalPage::onTabStateChanged);
    }
    // An empty login method is passed as none.
    m_ffi = TerminalConnectionManager::of(ctx).getConnection(
        m_args.id, {.password = m_args.password,
                    .isSharedPassword = m_args.isSharedPassword,
                    .forceRelay = m_args.forceRelay,
                    .connToken = m_args.connToken,
                    .loginMethod = m_args.loginMethod.isEmpty() ? std::nullopt
                                                                : std::optional<QString>(m_args.loginMethod)});
    m_terminalModel = std::make_unique<TerminalModel>(m_ffi, m_args.terminalId);
    m_terminalModel->onClipboardWriteBlocked = m_args.onClipboardWriteBlocked;
    m_terminalModel->onClipboardWriteSucceeded = m_args.onClipboardWriteSucceeded;
    qCDebug(lcTerminal).noquote() << "[TerminalPage] Terminal model created for terminal " +
                                         QString::number(m_args.terminalId);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_interaction = new TerminalMouseInteraction(ctx, m_terminalModel->terminal(), m_terminalModel->terminalController(),
                                                 this);
    // No cell height has been reported yet, so this gives the fallback padding.
    m_interaction->setPadding(calculatePadding(height(), m_cellHeight));
    m_interaction->setSecondaryTapHandler([this](QPoint, TerminalCell) { onSecondaryTap(); });
    layout->addWidget(m_interaction);
    QPointer<TerminalMouseInteraction> interaction = m_interaction;
    // Frames are waited for on the view. Once the view is gone, the callbacks are dropped.
    m_terminalModel->setFrameScheduler([interaction](std::function<void()> afterFrame) {
        if (interaction) {
            interaction->afterNextPaint(std::move(afterFrame));
        }
    });

    m_terminalModel->onResize = [this](int c, int r, int w, int h) { onResize(c, r, w, h); };
    m_ffi->registerTerminalModel(m_args.terminalId, m_terminalModel.get());
    QPointer<TerminalPage> self(this);
    // Guarded, because the model may report the close after the page is gone.
    m_terminalModel->onClosed = [self] {
        // A page no longer in its tab list ignores it.
        if (self && self->m_args.tabController && self->m_args.tabController->indexOfKey(self->m_args.tabKey) >= 0) {
            self->m_args.tabController->closeBy(self->m_args.tabKey);
        }
    };
    // A dialog that held the keyboard (the login, "Connecting...") gives it back to the terminal.
    connect(&m_ffi->dialogManager, &OverlayDialogManager::dialogClosed, this, [this] {
        // Acts only once the last open dialog has closed.
        if (m_ffi->dialogManager.tags().isEmpty()) {
            requestFocusIfSelected();
        }
    });
    // Deferred to the event loop, after construction and insertion into the tab.
    QTimer::singleShot(0, this, &TerminalPage::afterFirstFrame);
}

TerminalPage::~TerminalPage()
{
    // Disconnected first, so no tab-state callback reaches a half-destroyed page.
    QObject::disconnect(m_tabStateSubscription);
    // The view goes before the emulator it paints.
    delete m_interaction;
    if (m_ffi) {
        m_ffi->unregisterTerminalModel(m_args.terminalId);
    }
    m_terminalModel->dispose();
    m_canFocus = false;
    // Released last, after the model no longer uses the bundle.
    TerminalConnectionManager::of(m_ctx).releaseConnection(m_args.id, m_ffi);
}

void TerminalPage::afterFirstFrame()
{
    if (m_args.tabController && m_args.tabController->onSelected) {
        // Reports this tab as selected to the controller once it has drawn.
        m_args.tabController->onSelected(m_args.id);
    }
    TerminalConnectionManager& connections = TerminalConnectionManager::of(m_ctx);
    // Only the first terminal of a connection shows the connecting dialog. Later ones open at
    // once, or are opened when the peer's information comes.
    if (connections.hasConnection(m_args.id) && connections.getTerminalCount(m_args.id) > 1) {
        // Another tab holds the connection. While it still connects, asking now only fails ("Not
        // connected" in this terminal); the peer's information opens every registered terminal.
        if (m_ffi->ffiModel.pi.isSet) {
            runDetached(m_terminalModel->openTerminal(), QStringLiteral("[TerminalPage] Failed to open terminal: "));
        }
        return;
    }
    // Peer information may come before this page's first frame: nothing would dismiss the dialog.
    if (m_terminalModel->connectionReady() || m_terminalModel->isTerminalOpened()) {
        return;
    }
    // Shown only while neither the connection nor the terminal is ready.
    showConnecting(m_ctx, m_ffi->dialogManager);
}

void TerminalPage::onResize(int columns, int rows, int, int pixelHeight)
{
    // The fourth value is kept as the cell height that calculatePadding divides by.
    m_cellHeight = pixelHeight;
    // On the first report of a non-empty grid, the view gets click focus, once.
    if (!m_canFocus && columns > 0 && rows > 0) {
        m_canFocus = true;
        if (m_interaction && m_interaction->view()) {
            m_interaction->view()->setFocusPolicy(Qt::ClickFocus);
        }
        requestFocusIfSelected();
    }
    QPointer<TerminalPage> self(this);
    // Recomputed on a later pass, and only while the page is visible.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible()) {
            self->updatePadding();
        }
    });
}

void TerminalPage::updatePadding()
{
    if (m_interaction) {
        m_interaction->setPadding(calculatePadding(m_interaction->height(), m_cellHeight));
    }
}

bool TerminalPage::isSelectedTab() const
{
    // False without a controller or without any selected tab.
    if (!m_args.tabController) {
        return false;
    }
    const TabInfo* selected = m_args.tabController->selectedTab();
    return selected && selected->key == m_args.tabKey;
}

void TerminalPage::requestFocusIfSelected()
{
    if (!isVisible() || !m_canFocus) {
        return;
    }
    QPointer<TerminalPage> self(this);
    // Deferred, then checked again, because visibility, selection or the dialogs may change before
    // it runs.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible() || !self->m_canFocus || !self->m_interaction) {
            return;
        }
        // While a dialog of the connection is open, the keys are its own.
        if (self->m_ffi && !self->m_ffi->dialogManager.tags().isEmpty()) {
            return;
        }
        TerminalView* view = self->m_interaction->view();
        // Focus is set only when the view lacks it.
        if (view && !view->hasFocus() && self->isSelectedTab()) {
            view->setFocus(Qt::OtherFocusReason);
        }
    });
}

void TerminalPage::onTabStateChanged()
{
    if (isSelectedTab() && isVisible()) {
        requestFocusIfSelected();
    }
}

void TerminalPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A page that becomes visible as the selected tab takes focus.
    onTabStateChanged();
}

void TerminalPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Uses the view's own height, not the page's.
    updatePadding();
}

void TerminalPage::onSecondaryTap()
{
    TalvorenTerminal& terminal = m_terminalModel->terminal();
    TerminalController& controller = m_terminalModel->terminalController();
    // With a selection, a secondary tap copies it; without one, it pastes.
    if (controller.hasNonEmptySelection()) {
        const std::optional<QString> text = controller.selectedText(terminal);
        // The selection is cleared even when no text comes back.
        controller.clearSelection();
        if (text) {
            Clipboard::of(m_ctx).setText(*text);
        }
        return;
    }
    // Pastes only when the clipboard has text.
    if (const std::optional<QString> text = Clipboard::of(m_ctx).text()) {
        terminal.paste(*text);
    }
}
