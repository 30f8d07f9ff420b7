/*
 * Decides what happens to a print job a peer sends. PrinterOptions::load reads the remembered
 * action and printer from local options. handlePrinterRequest seeds a shared PrintChoice from them
 * and shows a dialog built by buildDialog. The radio buttons, list clicks and checkboxes all write
 * into that one PrintChoice, which the row delegate also reads when painting, so each change only
 * needs a viewport repaint. OK runs submit, which validates the job, answers the engine and stores
 * settings before closing; Cancel only closes, remembering a dismissal when asked not to show
 * again.
 */
#include "models/printer_model.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

#include "common/detached.h"
#include "common/options.h"
#include "common/platform_info.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/session_log.h"

namespace {

// Local option keys: the action key holds "selected", "dismiss" or empty, and the selected-name
// key holds the remembered printer.
const QString kAction = QStringLiteral("printer-incomming-job-action");
const QString kSelectedName = QStringLiteral("printer-selected-name");
const QString kDialogSave = QStringLiteral("allow-printer-dialog-save");
const QString kAutoPrint = QStringLiteral("allow-printer-auto-print");
const QString kSelected = QStringLiteral("selected");
const QString kDismiss = QStringLiteral("dismiss");
// Each list row is 30 pixels high and the list 500 wide; the width also caps the dialog content.
constexpr int kRowHeight = 30;
constexpr int kListWidth = 500;
constexpr QRgb kAccent = 0xFF2C8CFF;

// What the dialog holds while it is open.
struct PrintChoice {
    // choice is empty for the default printer or "selected"; it never holds "dismiss", because
    // handlePrinterRequest maps that to empty and the radio buttons only set these two.
    bool saveSettings = false;
    bool dontShowAgain = false;
    QString selectedPrinter;
    QString choice;
};

// Rounded rows: the accent for the chosen printer, half of it while the default printer is
// chosen, the card colour for the rest.
class PrinterRowDelegate final : public QStyledItemDelegate {
public:
    PrinterRowDelegate(std::shared_ptr<PrintChoice> state, QObject* parent)
        : QStyledItemDelegate(parent), m_state(std::move(state))
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString name = index.data().toString();
        QColor background = MyTheme::colors(option.widget).card;
        // The remembered printer stays highlighted at half alpha under "use default", so switching
        // back to "selected" keeps it.
        if (name == m_state->selectedPrinter) {
            background = QColor::fromRgba(kAccent);
            if (m_state->choice != kSelected) {
                background.setAlphaF(0.5);
            }
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(option.rect), 5, 5);
        painter->fillPath(path, background);
        QFont font = option.font;
        font.setPointSize(14);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(option.rect.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
        painter->restore();
    }

    // Every row gets this fixed size, which the fixed list height in buildDialog relies on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kListWidth, kRowHeight}; }

private:
    std::shared_ptr<PrintChoice> m_state;
};

void storeLocal(WindowContext& ctx, const QString& key, const QString& value)
{
    // Not awaited: a failure is only logged, with the key in the message prefix.
    runDetached(ctx.engine().mainSetLocalOption(key, value), QStringLiteral("Failed to store %1: ").arg(key));
}

// The job as the engine sent it; throws when "id" is no integer or "path" no text.
std::pair<int, QString> jobOf(const QJsonObject& evt)
{
    const QJsonValue id = evt.value(u"id");
    const QJsonValue path = evt.value(u"path");
    const double number = id.toDouble();
    // JSON numbers are doubles, so the id must be a whole value within int range: 3.0 passes,
    // while 3.5 or 3e10 throw.
    if (!id.isDouble() || number != double(qint64(number)) || number < INT_MIN || number > INT_MAX) {
        throw std::invalid_argument("the print job's id is not an integer");
    }
    if (!path.isString()) {
        throw std::invalid_argument("the print job's path is not a text");
    }
    return {int(number), path.toString()};
}

QCoro::Task<void> submit(QPointer<OverlayDialogManager> dm, QUuid sessionId, QJsonObject evt,
                         std::shared_ptr<PrintChoice> state, DialogClose<bool> close)
{
    // The dialog manager may be gone by the time OK is pressed; then nothing is answered.
    if (!dm) {
        co_return;
    }
    WindowContext& ctx = dm->context();
    std::pair<int, QString> job;
    try {
        job = jobOf(evt);
    } catch (const std::exception& e) {
        // The dialog stays open and the engine hears nothing.
        qCWarning(lcSession).noquote() << QStringLiteral("Failed to answer the print job: %1").arg(QString::fromUtf8(e.what()));
        co_return;
    }
    // An empty choice sends an empty printer name, meaning the default printer, even while a
    // printer is highlighted.
    const QString printerName = state->choice.isEmpty() ? QString() : state->selectedPrinter;
    // The engine hears of the job first; the settings follow.
    QCoro::Task<void> answer = ctx.engine().sessionPrinterResponse(sessionId, job.first, job.second, printerName);
    // Either checkbox persists both the printer and the action; with both unset nothing is
    // remembered.
    if (state->saveSettings || state->dontShowAgain) {
        storeLocal(ctx, kSelectedName, printerName);
        storeLocal(ctx, kAction, state->choice);
    }
    // Don't-show-again additionally turns auto print on.
    if (state->dontShowAgain) {
        runDetached(mainSetLocalBoolOption(ctx, kAutoPrint, true), QStringLiteral("Failed to store %1: ").arg(kAutoPrint));
    }
    // The dialog closes before the engine's answer is awaited, so a slow engine does not hold it
    // open.
    close(true);
    co_await answer;
}

QWidget* buildDialog(WindowContext& ctx, QPointer<OverlayDialogManager> dm, const QUuid& sessionId,
                     const QJsonObject& evt, const PrinterOptions& options, const std::shared_ptr<PrintChoice>& state,
                     const DialogClose<bool>& close)
{
    auto* title = new QLabel(translate(ctx, QStringLiteral("Incoming Print Job")));
    title->setObjectName(QStringLiteral("dialogTitleText"));

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* tip = new QLabel(translate(ctx, QStringLiteral("print-incoming-job-confirm-tip")), content);
    tip->setWordWrap(true);
    layout->addWidget(tip);

    auto* useDefault = new QRadioButton(translate(ctx, QStringLiteral("use-the-default-printer-tip")), content);
    useDefault->setObjectName(QStringLiteral("printerUseDefault"));
    auto* useSelected = new QRadioButton(translate(ctx, QStringLiteral("use-the-selected-printer-tip")), content);
    useSelected->setObjectName(QStringLiteral("printerUseSelected"));
    useDefault->setChecked(state->choice.isEmpty());
    useSelected->setChecked(state->choice == kSelected);
    layout->addWidget(useDefault);
    layout->addWidget(useSelected);

    auto* list = new QListWidget(content);
    list->setObjectName(QStringLiteral("printerList"));
    list->addItems(options.printerNames);
    list->setItemDelegate(new PrinterRowDelegate(state, list));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFrameShape(QFrame::NoFrame);
    // Height fits 3 to 8 rows: 1 printer gives 90 pixels, and 12 printers give 240 and scroll.
    list->setFixedSize(kListWidth, kRowHeight * std::clamp(int(options.printerNames.size()), 3, 8));
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(list);
    // Clicks only change the printer while "use selected" is on; under the default choice they do
    // nothing.
    QObject::connect(list, &QListWidget::itemClicked, list, [state, list](QListWidgetItem* item) {
        if (state->choice == kSelected) {
            state->selectedPrinter = item->text();
            list->viewport()->update();
        }
    });
    // On a switch, toggled fires for both buttons; only the one turning on acts.
    QObject::connect(useDefault, &QRadioButton::toggled, list, [state, list](bool on) {
        if (on) {
            state->choice.clear();
            list->viewport()->update();
        }
    });
    QObject::connect(useSelected, &QRadioButton::toggled, list, [state, list](bool on) {
        if (on) {
            state->choice = kSelected;
            list->viewport()->update();
        }
    });

    auto* save = new QCheckBox(translate(ctx, QStringLiteral("save-settings-tip")), content);
    save->setObjectName(QStringLiteral("printerSaveSettings"));
    save->setChecked(state->saveSettings);
    // The save flag is stored as soon as it is toggled, independent of OK or Cancel, so it
    // survives a cancelled dialog.
    QObject::connect(save, &QCheckBox::toggled, save, [&ctx, state](bool on) {
        state->saveSettings = on;
        runDetached(mainSetLocalBoolOption(ctx, kDialogSave, on), QStringLiteral("Failed to store %1: ").arg(kDialogSave));
    });
    layout->addWidget(save);
    auto* dontShow = new QCheckBox(translate(ctx, QStringLiteral("dont-show-again-tip")), content);
    dontShow->setObjectName(QStringLiteral("printerDontShowAgain"));
    dontShow->setChecked(state->dontShowAgain);
    // Don't-show-again is only kept in state; it takes effect when OK or Cancel runs.
    QObject::connect(dontShow, &QCheckBox::toggled, dontShow, [state](bool on) { state->dontShowAgain = on; });
    layout->addWidget(dontShow);

    // OK and the dialog's submit action share this lambda; the returned coroutine is not awaited.
    auto ok = [dm, sessionId, evt, state, close] { submit(dm, sessionId, evt, state, close); };
    // Cancel and the dialog's cancel action share this; closing without a value sends nothing to
    // the engine.
    auto cancel = [dm, state, close] {
        if (dm && state->dontShowAgain) {
            storeLocal(dm->context(), kAction, kDismiss);
        }
        close();
    };
    return new CustomAlertDialog(
        ctx, {.title = title,
              .content = content,
              .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("OK"), ok),
                                         dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true})},
              .contentMaxWidth = kListWidth,
              .onSubmit = ok,
              .onCancel = cancel});
}

} // namespace

PrinterOptions PrinterOptions::load(WindowContext& ctx)
{
    auto& engine = ctx.engine();
    PrinterOptions options;
    options.action = engine.mainGetLocalOption(kAction);
    // Any unknown stored action counts as the default printer.
    if (options.action != kDismiss && options.action != kSelected) {
        options.action.clear();
    }
    options.printerNames = getPrinterNames(ctx);
    options.printerName = engine.mainGetLocalOption(kSelectedName);
    // Only when "selected" is in force and the remembered printer is missing. For example, stored
    // "Old" with printers [A, B] stores an empty action and "A", and returns an empty action with
    // printer "A". With no printers, value(0) gives an empty name.
    if (!options.printerNames.contains(options.printerName) && options.action == kSelected) {
        storeLocal(ctx, kAction, QString());
        options.printerName = options.printerNames.value(0);
        storeLocal(ctx, kSelectedName, options.printerName);
        options.action.clear();
    }
    return options;
}

void handlePrinterRequest(WindowContext& ctx, OverlayDialogManager& dialogManager, const QJsonObject& evt,
                          const QUuid& sessionId)
{
    const PrinterOptions options = PrinterOptions::load(ctx);
    auto state = std::make_shared<PrintChoice>();
    // Read synchronously so the checkbox starts with the stored value.
    state->saveSettings = mainGetLocalBoolOptionSync(ctx, kDialogSave);
    state->selectedPrinter = options.printerName;
    // A remembered dismissal still shows the dialog, with the default printer chosen.
    state->choice = options.action == kDismiss ? QString() : options.action;
    QPointer<OverlayDialogManager> dm(&dialogManager);
    // The builder holds state by shared pointer, so the widgets and submit keep it alive after
    // this function returns.
    const DialogBuilder<bool> builder = [&ctx, dm, sessionId, evt, options, state](
                                            const DialogSetState&, const DialogClose<bool>& close, QWidget*) {
        return buildDialog(ctx, dm, sessionId, evt, options, state, close);
    };
    auto shown = [](OverlayDialogManager& m, DialogBuilder<bool> b) -> QCoro::Task<void> {
        // Named first: GCC 12 destroys a temporary of a co_await expression twice.
        DialogShowOptions options;
        co_await m.show<bool>(std::move(b), std::move(options));
    };
    // Not awaited: the dialog's result is unused here, since answers come from the OK and Cancel
    // handlers.
    runDetached(shown(dialogManager, builder), QStringLiteral("Failed to show the print job dialog: "));
}
