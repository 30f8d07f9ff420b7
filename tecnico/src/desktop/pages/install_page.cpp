/*
 * Builds the installer window: InstallPage wraps one non-closable tab in a tab controller it
 * registers with the context, and InstallPageBody shows the path, three options, the agreement and
 * the actions. The options start from the engine's stored install options, and every observable
 * flag change runs refresh, which copies all flags onto the widgets; the coroutines only set
 * flags. Installing goes install, then the directory confirmation, then doInstall, which passes
 * the options text and path to the engine and leaves the page locked. A close hook makes the
 * window's close wait for the global bundle to close.
 */
#include "desktop/pages/install_page.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/build_links.h"
#include "common/clock_timeout.h"
#include "common/detached.h"
#include "common/launcher.h"
#include "common/object_registry.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/directory_picker.h"
#include "common/widgets/tab_controller.h"
#include "common/window_context.h"
#include "desktop/widgets/install_directory_confirmation.h"
#include "desktop/widgets/tabbar_widget.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/window_close_hook.h"
#include "utils/window_reload.h"

Q_LOGGING_CATEGORY(lcInstall, "ondaro.install.page")

namespace {

// The window's close: the global bundle first; the window closes all the same when that fails.
QCoro::Task<void> closeGlobalBundle(WindowContext& ctx)
{
    // Without a global bundle there is nothing to close and the coroutine ends at once.
    if (FFI* global = globalFFI(ctx)) {
        try {
            co_await global->close();
        } catch (const std::exception& e) {
            qCDebug(lcInstall).noquote() << QStringLiteral("Failed to close the session: ") + QString::fromUtf8(e.what());
        }
    }
}

// The button is created without a parent; adding it to a layout reparents it. Its icon is tinted
// with the button text colour at 18 pixels.
QPushButton* actionButton(WindowContext& ctx, const QString& label, const QString& icon, const QString& name)
{
    auto* button = new QPushButton(translate(ctx, label));
    button->setObjectName(name);
    button->setIcon(QIcon(app_icons::pixmap(icon, button->palette().color(QPalette::ButtonText), 18)));
    QFont f = button->font();
    f.setPixelSize(14);
    f.setWeight(QFont::Normal);
    button->setFont(f);
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 15px 12px; }"));
    return button;
}

// "is-printer-installed" within the deadline; the answer or the failure's text.
QCoro::Task<void> askPrinterInstalled(QPointer<WindowContext> ctx, std::shared_ptr<QString> answer)
{
    // Without a context the answer stays empty, which loadPrinterStatus counts as not installed
    // and logs as a failure.
    if (ctx) {
        *answer = co_await ctx->engine().mainGetCommon(QStringLiteral("is-printer-installed"));
    }
}

// A row whose press anywhere flips its box.
class OptionRow final : public QWidget {
public:
    OptionRow(QCheckBox* box, std::function<void()> flip)
        : m_flip(std::move(flip))
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->addWidget(box);
        row->addStretch(1);
    }

protected:
    // The base handler runs first; the flip happens only for a left release inside the row, so a
    // press dragged out of the row before release changes nothing.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QWidget::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_flip();
        }
    }

private:
    std::function<void()> m_flip;
};

} // namespace

InstallPage::InstallPage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_controller(new DesktopTabController(ctx, DesktopTabType::main, this))
{
    setObjectName(QStringLiteral("installPage"));
    // Registered by type so other code can find the controller; the destructor removes it only
    // while it is still this one.
    ctx.registry().put(m_controller);
    auto* body = new InstallPageBody(ctx);
    m_controller->add(TabInfo{.key = QStringLiteral("install"), .label = QStringLiteral("install"), .closable = false,
                              .page = body});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tab = new DesktopTab(*m_controller);
    tab->setAutoFillBackground(true);
    layout->addWidget(workaroundWindowBorder(ctx, tab));
}

InstallPage::~InstallPage()
{
    // Another controller may have replaced this one in the registry since; only this page's own
    // entry is removed.
    if (m_ctx.registry().find<DesktopTabController>() == m_controller) {
        m_ctx.registry().remove<DesktopTabController>();
    }
}

InstallPageBody::InstallPageBody(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("installBody"));
    auto& engine = ctx.engine();
    // Empty or invalid JSON gives an empty object: missing values read as "", so both shortcut
    // options start on (not "0") and the printer starts off (not "1").
    const QJsonObject options = QJsonDocument::fromJson(engine.installInstallOptions().toUtf8()).object();
    startMenuShortcuts.setValue(options.value(u"STARTMENUSHORTCUTS").toString() != u"0");
    desktopIconOption.setValue(options.value(u"DESKTOPSHORTCUTS").toString() != u"0");
    printerOption.setValue(options.value(u"PRINTER").toString() == u"1");

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(52, 39, 52, 39);
    column->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto* title = new QLabel(translate(ctx, QStringLiteral("Installation")), content);
    title->setObjectName(QStringLiteral("installTitle"));
    // The window's style sheet sets every widget's font size; the headline needs its own.
    title->setStyleSheet(QStringLiteral("font-size: 28px;"));
    column->addWidget(title);

    // Path: label, read-only field and "Change Path"; the directory warning below the field.
    auto* table = new QGridLayout;
    table->addWidget(new QLabel(translate(ctx, QStringLiteral("Installation Path")) + u':', content), 0, 0);
    m_path = new QLineEdit(engine.installInstallPath(), content);
    m_path->setObjectName(QStringLiteral("installPath"));
    // Read-only: the path changes only through Change Path, which calls setPath.
    m_path->setReadOnly(true);
    table->addWidget(m_path, 0, 1);
    m_changePath = actionButton(ctx, QStringLiteral("Change Path"), QStringLiteral("file"), QStringLiteral("changePath"));
    table->addWidget(m_changePath, 0, 2);
    m_warningHost = new QVBoxLayout;
    m_warningHost->setContentsMargins(0, 0, 0, 0);
    table->addLayout(m_warningHost, 1, 1);
    table->setColumnStretch(1, 1);
    column->addLayout(table);
    // Built once now for the first path, then rebuilt on every text change.
    rebuildWarning();
    connect(m_path, &QLineEdit::textChanged, this, [this] { rebuildWarning(); });

    const QString name = appName(ctx);
    // The three rows must be added in the order of refresh's flag list (start menu, desktop icon,
    // printer), since refresh pairs boxes and flags by index.
    column->addWidget(optionRow(QStringLiteral("Create start menu shortcuts"), startMenuShortcuts,
                                QStringLiteral("startMenuShortcuts")));
    column->addWidget(optionRow(QStringLiteral("Create desktop icon"), desktopIconOption, QStringLiteral("desktopIcon")));
    column->addWidget(optionRow(QStringLiteral("Install {%1} Printer").arg(name), printerOption, QStringLiteral("printer")));

    // The agreement, with the licence page's address shown on hover.
    auto* agreement = new QFrame(content);
    agreement->setObjectName(QStringLiteral("installAgreement"));
    agreement->setFrameShape(QFrame::StyledPanel);
    auto* agreementColumn = new QVBoxLayout(agreement);
    auto* tipRow = new QHBoxLayout;
    auto* info = new QLabel(agreement);
    info->setPixmap(app_icons::pixmap(QStringLiteral("info"), palette().color(QPalette::WindowText), 18));
    tipRow->addWidget(info);
    auto* tip = new QLabel(translate(ctx, QStringLiteral("agreement_tip")), agreement);
    tip->setWordWrap(true);
    tipRow->addWidget(tip, 1);
    agreementColumn->addLayout(tipRow);
    auto* licence = new QPushButton(translate(ctx, QStringLiteral("End-user license agreement")), agreement);
    licence->setObjectName(QStringLiteral("licenceLink"));
    licence->setFlat(true);
    licence->setCursor(Qt::PointingHandCursor);
    licence->setIcon(QIcon(app_icons::pixmap(QStringLiteral("open_in_new"), palette().color(QPalette::Link), 16)));
    QFont lf = licence->font();
    lf.setUnderline(true);
    licence->setFont(lf);
    licence->setToolTip(licensePageLink());
    connect(licence, &QPushButton::clicked, this, [&ctx] { openWebLink(ctx, licensePageLink()); });
    agreementColumn->addWidget(licence, 0, Qt::AlignLeft);
    column->addWidget(agreement);

    // Actions, with the progress line taking the free width while it shows.
    auto* actions = new QHBoxLayout;
    m_progress = new QProgressBar(content);
    m_progress->setObjectName(QStringLiteral("installProgress"));
    // A 0 to 0 range makes the bar a busy indicator with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    actions->addWidget(m_progress, 1);
    actions->addStretch(1);
    m_cancel = actionButton(ctx, QStringLiteral("Cancel"), QStringLiteral("close"), QStringLiteral("installCancel"));
    m_install = actionButton(ctx, QStringLiteral("Accept and Install"), QStringLiteral("check_circle"),
                             QStringLiteral("acceptAndInstall"));
    m_runWithout = actionButton(ctx, QStringLiteral("Run without install"), QStringLiteral("screen_outlined"),
                                QStringLiteral("runWithoutInstall"));
    actions->addWidget(m_cancel);
    actions->addWidget(m_install);
    actions->addWidget(m_runWithout);
    column->addLayout(actions);
    column->addStretch(1);

    connect(m_changePath, &QPushButton::clicked, this, [this] {
        runDetached(selectInstallPath(), QStringLiteral("Failed to choose the installation path: "));
    });
    connect(m_cancel, &QPushButton::clicked, this,
            [&ctx] { ctx.stateGlobal().windowOperations().close(ctx.launch().currentWindowId.value_or(-1)); });
    connect(m_install, &QPushButton::clicked, this,
            [this] { runDetached(install(), QStringLiteral("Failed to install: ")); });
    connect(m_runWithout, &QPushButton::clicked, this, [&ctx] {
        runDetached(ctx.engine().installRunWithoutInstall(), QStringLiteral("Failed to run without install: "));
    });
    // Every flag change redraws the whole page, so the coroutines below only set flags and never
    // touch widgets.
    for (ObservableBool* flag : {&startMenuShortcuts, &desktopIconOption, &printerOption, &progressShown,
                                 &actionsEnabled, &cancelEnabled}) {
        connect(flag, &ObservableBool::valueChanged, this, &InstallPageBody::refresh);
    }
    refresh();

    // The window's close comes here first: the global bundle closes before the window does.
    m_closeHook = new WindowCloseHook(ctx, this, [&ctx] { return closeGlobalBundle(ctx); },
                                      QStringLiteral("Failed to close the window: "));
    // When the stored options ask for the printer, the engine is asked whether it is really
    // installed; the page stays locked until the answer comes.
    if (printerOption.value()) {
        runDetached(loadPrinterStatus(), QStringLiteral("Failed to check printer installation status: "));
    }
}

InstallPageBody::~InstallPageBody() = default;

QWidget* InstallPageBody::optionRow(const QString& label, ObservableBool& option, const QString& name)
{
    auto* box = new QCheckBox(translate(m_ctx, label));
    box->setObjectName(name);
    m_optionBoxes << box;
    // By the time clicked fires the checkbox has already toggled itself, so it is set back from
    // the option, which stays the only source of truth.
    connect(box, &QCheckBox::clicked, this, [this, &option, box](bool) {
        // The box shows the option; only an enabled page flips it.
        if (actionsEnabled.value()) {
            option.setValue(!option.value());
        }
        box->setChecked(option.value());
    });
    // A press on the row's free space flips the option; the refresh it triggers updates the box.
    auto* row = new OptionRow(box, [this, &option] {
        if (actionsEnabled.value()) {
            option.setValue(!option.value());
        }
    });
    row->setObjectName(name + QStringLiteral("Row"));
    return row;
}

void InstallPageBody::refresh()
{
    const QList<ObservableBool*> flags{&startMenuShortcuts, &desktopIconOption, &printerOption};
    // Bounded by both lists, so a missing box or flag just skips that pairing.
    for (int i = 0; i < m_optionBoxes.size() && i < flags.size(); ++i) {
        // Blocks the box's own signals while its state is copied from the flag.
        const QSignalBlocker block(m_optionBoxes[i]);
        m_optionBoxes[i]->setChecked(flags[i]->value());
        m_optionBoxes[i]->setEnabled(actionsEnabled.value());
    }
    m_progress->setVisible(progressShown.value());
    m_changePath->setEnabled(actionsEnabled.value());
    m_install->setEnabled(actionsEnabled.value());
    m_runWithout->setEnabled(actionsEnabled.value());
    // Cancel has its own flag: a printer check locks the actions but keeps Cancel usable, while an
    // installation disables both.
    m_cancel->setEnabled(cancelEnabled.value());
    // Asked on every draw; what the answer stands for is the engine's.
    m_runWithout->setVisible(!m_ctx.engine().installShowRunWithoutInstall());
}

void InstallPageBody::rebuildWarning()
{
    if (m_warning) {
        m_warning->hide();
        // Hidden at once so it disappears before its deferred deletion; a warning for the current
        // path takes its place below.
        m_warning->deleteLater();
    }
    m_warning = new InstallDirectoryWarning(m_ctx, m_path->text());
    m_warningHost->addWidget(m_warning);
}

QString InstallPageBody::path() const
{
    return m_path->text();
}

void InstallPageBody::setPath(const QString& path)
{
    m_path->setText(path);
}

QString InstallPageBody::optionsText() const
{
    // Each option adds a leading space: all three on give " startmenu desktopicon printer", none
    // gives an empty string.
    QString options;
    if (startMenuShortcuts.value()) {
        options += QStringLiteral(" startmenu");
    }
    if (desktopIconOption.value()) {
        options += QStringLiteral(" desktopicon");
    }
    if (printerOption.value()) {
        options += QStringLiteral(" printer");
    }
    return options;
}

QCoro::Task<void> InstallPageBody::loadPrinterStatus()
{
    // The page can be destroyed while the query is suspended; the guard is checked before any flag
    // is written afterwards.
    QPointer<InstallPageBody> self(this);
    QPointer<WindowContext> ctx(&m_ctx);
    actionsEnabled.setValue(false);
    progressShown.setValue(true);
    bool installed = false;
    auto answer = std::make_shared<QString>();
    try {
        QCoro::Task<void> ask = askPrinterInstalled(ctx, answer);
        // Any exception from the query or the timeout wrapper is caught below and leaves installed
        // false.
        co_await withClockTimeout(m_ctx.clock(), std::move(ask), kPrinterQueryMs,
                                  QStringLiteral("the printer status did not come within 5 seconds"));
        // Only the exact answer "true" counts as installed; anything but "true" or "false" is
        // logged as failure text.
        installed = *answer == u"true";
        if (!installed && *answer != u"false") {
            qCDebug(lcInstall).noquote() << QStringLiteral("Failed to check printer installation status: ") + *answer;
        }
    } catch (const std::exception& e) {
        qCDebug(lcInstall).noquote() << QStringLiteral("Failed to check printer installation status: ") +
                                            QString::fromUtf8(e.what());
    }
    // A destroyed page gets no flag writes.
    if (!self) {
        co_return;
    }
    // The option now follows the printer's actual state rather than the stored option.
    printerOption.setValue(installed);
    progressShown.setValue(false);
    actionsEnabled.setValue(true);
}

QCoro::Task<void> InstallPageBody::selectInstallPath()
{
    QPointer<InstallPageBody> self(this);
    // An empty optional means the picker was cancelled, and the path stays as it was.
    const std::optional<QString> chosen = DirectoryPicker::of(m_ctx).pickDirectory(QString());
    if (!chosen) {
        co_return;
    }
    const QString name = co_await m_ctx.engine().mainGetAppName();
    if (self) {
        // The app name is appended as a subfolder: choosing C:/Programs with name App gives
        // C:\Programs\App on Windows.
        self->setPath(QDir::toNativeSeparators(*chosen + u'/' + name));
    }
}

QCoro::Task<void> InstallPageBody::install()
{
    // A second click while the page is locked does nothing.
    if (!actionsEnabled.value()) {
        co_return;
    }
    QPointer<InstallPageBody> self(this);
    const QString target = path();
    actionsEnabled.setValue(false);
    bool go = false;
    std::exception_ptr failure;
    try {
        // A failure is kept so the page's flags are restored before it is rethrown.
        go = co_await confirmInstallDirectory(m_ctx, QPointer<QWidget>(this), target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && go) {
        self->doInstall();
    }
    // After doInstall the progress shows and the actions stay locked; after a refusal or failure
    // they are unlocked again.
    if (self && !self->progressShown.value()) {
        self->actionsEnabled.setValue(true);
    }
    if (failure) {
        // Rethrown so the detached runner that started install gets the failure.
        std::rethrow_exception(failure);
    }
}

void InstallPageBody::doInstall()
{
    // Cancel is disabled too: once installation starts the page offers no way back.
    actionsEnabled.setValue(false);
    cancelEnabled.setValue(false);
    progressShown.setValue(true);
    // The engine carries the installation out; the page stays installing.
    runDetached(m_ctx.engine().installInstallMe(optionsText(), path()), QStringLiteral("Failed to install: "));
}

void InstallPageBody::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Watching starts each time the page is shown.
    m_closeHook->watch();
}
