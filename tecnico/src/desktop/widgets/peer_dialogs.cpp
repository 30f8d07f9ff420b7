/*
 * Builds the peer and address-book dialogs (rename, delete confirmation, add to book, tag edit,
 * note edit and shared password), along with the note editor widget and small helpers. Each dialog
 * is a DialogBuilder lambda that returns a fresh widget tree every time it is built. Anything that
 * must outlast a rebuild (typed text, the chosen book, selected tags, the busy flag) lives in
 * shared_ptr structs that the builder and its button lambdas all capture. Dialogs are shown
 * through the window's dialog manager, either awaited (showOnGlobal) or detached
 * (showGlobalDialog). Their actions run as detached coroutines that hold QPointer guards to the
 * WindowContext, so they skip UI work once the window is gone.
 */
#include "desktop/widgets/peer_dialogs.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "common/fixed_colors.h"
#include "common/detached.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "desktop/widgets/address_book_tag.h"
#include "desktop/widgets/global_dialog.h"
#include "desktop/widgets/searchable_dropdown.h"
#include "models/ffi_bundle.h"

// Category for the warnings logged when a detached dialog action throws, and for the debug line
// printed when no address book can take new peers.
Q_LOGGING_CATEGORY(lcPeerDialogs, "ondaro.peers.dialogs")

namespace {

// Builds a dialog title row. When icon is non-empty, a 24px icon tinted with color is drawn at the
// widget's device pixel ratio and followed by 10px of spacing; an empty icon leaves the label
// alone. translateText is false when the caller passes a title that should be shown verbatim, as
// deleteConfirmDialog does.
QWidget* titleRow(WindowContext& ctx, const QString& icon, const QColor& color, const QString& text, bool translateText)
{
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    if (!icon.isEmpty()) {
        auto* glyph = new QLabel(title);
        glyph->setPixmap(app_icons::pixmap(icon, color, 24, title->devicePixelRatioF()));
        row->addWidget(glyph);
        row->addSpacing(10);
    }
    auto* label = new QLabel(translateText ? translate(ctx, text) : text, title);
    label->setObjectName(QStringLiteral("dialogTitleText"));
    // Plain text keeps a caller-supplied title from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label, 1);
    return title;
}

// Title icon colour shared by the rename, add-to-book and password dialogs.
const QColor kTitleBlue(0x21, 0x96, 0xF3);

// Shows the dialog on the window's dialog manager and completes when it closes; without a
// window bundle or overlay nothing shows.
QCoro::Task<void> showOnGlobal(WindowContext& ctx, DialogBuilder<bool> builder)
{
    // With no bundle the task completes at once, so an awaiting caller resumes without any dialog
    // having appeared.
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        co_return;
    }
    co_await ffi->dialogManager.show<bool>(std::move(builder));
}

// Fire-and-forget variant for the void-returning dialogs; the builder and prefix are handed on to
// showGlobalDialog unchanged.
void showOnGlobalDetached(WindowContext& ctx, DialogBuilder<bool> builder, const QString& failurePrefix)
{
    showGlobalDialog<bool>(ctx, std::move(builder), failurePrefix);
}

// Rename widgets rebuilt on each build; QPointer lets submit notice a field that was destroyed
// when the dialog closed.
struct RenameState {
    QPointer<QLineEdit> field;
    QPointer<QLabel> error;
};

// What a dialog with a running action keeps across its rebuilds.
struct BusyState {
    // busy is set while an action runs so repeated OK presses are ignored. Because it outlives
    // rebuilds, each new progress bar is created visible or hidden to match it.
    bool busy = false;
    QPointer<QProgressBar> progress;
};

// Runs the dialog's action, one at a time, with its progress line shown, then closes the dialog
// whatever the action gave.
void runThenClose(const std::shared_ptr<BusyState>& state, std::function<QCoro::Task<void>()> action,
                  DialogClose<bool> close, const QString& failurePrefix)
{
    // A second submit while the first action is still running does nothing.
    if (state->busy) {
        return;
    }
    state->busy = true;
    if (state->progress) {
        state->progress->show();
    }
    // The coroutine lambda takes everything as parameters rather than captures: parameters are
    // copied into the coroutine frame, while the lambda object itself is a temporary that dies
    // before the task finishes.
    runDetached(
        [](std::function<QCoro::Task<void>()> action, std::shared_ptr<BusyState> state, DialogClose<bool> done,
           QString failurePrefix) -> QCoro::Task<void> {
            try {
                auto work = action();
                co_await std::move(work);
            } catch (const std::exception& e) {
                qCWarning(lcPeerDialogs).noquote() << failurePrefix + QString::fromUtf8(e.what());
            }
            state->busy = false;
            if (state->progress) {
                state->progress->hide();
            }
            // Closes with true whether or not the action succeeded.
            done(true);
        }(std::move(action), state, std::move(close), failurePrefix),
        failurePrefix);
}

// Adds the peer JSON objects to the named book and reports the outcome in a toast. done receives
// true on success, so a caller can close its dialog only then; an empty done is skipped.
QCoro::Task<void> addPeersTo(QPointer<WindowContext> ctx, QList<QJsonObject> peers, QString name,
                             std::function<void(bool)> done)
{
    FFI* ffi = ctx ? globalFFI(*ctx) : nullptr;
    if (!ffi) {
        co_return;
    }
    // Named first: GCC 12 destroys a temporary written inside a co_await expression twice.
    auto added = ffi->abModel.addPeersTo(peers, name);
    const std::optional<QString> error = co_await std::move(added);
    // The window may have been destroyed during the await; the QPointer is null then and no toast
    // or callback runs.
    if (!ctx) {
        co_return;
    }
    if (!error) {
        showToast(*ctx, translate(*ctx, QStringLiteral("Successful")));
    } else {
        showToast(*ctx, *error, QPointF(0, 0.8), ToastStyle::error);
    }
    if (done) {
        done(!error);
    }
}

// Saves the note and shows nothing afterwards; the awaited result is discarded.
QCoro::Task<void> saveNote(QPointer<WindowContext> ctx, QString id, QString text)
{
    if (FFI* ffi = ctx ? globalFFI(*ctx) : nullptr) {
        // Named first: GCC 12 destroys a temporary written inside a co_await expression twice.
        auto saved = ffi->abModel.changeNote(id, text);
        co_await std::move(saved);
    }
}

// Saves the shared password of peer id in the given book and toasts success only. An empty text is
// how the Remove button clears the password.
QCoro::Task<void> saveSharedPassword(QPointer<WindowContext> ctx, QString book, QString id, QString text)
{
    FFI* ffi = ctx ? globalFFI(*ctx) : nullptr;
    if (!ffi) {
        co_return;
    }
    auto saved = ffi->abModel.changeSharedPassword(book, id, text);
    const bool ok = co_await std::move(saved);
    // A failure was told by the book itself.
    if (ok && ctx) {
        showToast(*ctx, translate(*ctx, QStringLiteral("Successful")));
    }
}

} // namespace

// Shows a rename field prefilled with oldName and completes when the dialog closes. validator
// returns an error message or nullopt and sees the text as typed, while action receives it
// trimmed: typing "  Home " validates "  Home " and passes "Home". onCancel runs on any cancel
// path.
QCoro::Task<void> renameDialog(WindowContext& ctx, QString oldName, std::function<void(QString)> action,
                               std::function<std::optional<QString>(const QString&)> validator,
                               std::function<void()> onCancel)
{
    auto s = std::make_shared<RenameState>();
    DialogBuilder<bool> builder = [&ctx, s, oldName, action, validator, onCancel](const DialogSetState&,
                                                                                  const DialogClose<bool>& close,
                                                                                  QWidget*) -> QWidget* {
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(translate(ctx, QStringLiteral("Name")), content);
        s->field = new QLineEdit(oldName, content);
        s->field->setObjectName(QStringLiteral("renameField"));
        s->error = dialogErrorLine(content, QStringLiteral("renameError"));
        col->addWidget(label);
        col->addWidget(s->field);
        col->addWidget(s->error);
        auto submit = [s, action, validator, close] {
            if (!s->field) {
                return;
            }
            const QString typed = s->field->text();
            if (validator) {
                const std::optional<QString> problem = validator(typed);
                // value_or hands showDialogError an empty message when the name is accepted.
                showDialogError(s->error, problem.value_or(QString()));
                if (problem) {
                    return;
                }
            }
            if (action) {
                action(typed.trimmed());
            }
            // Submit closes with true; cancel below closes with no value.
            close(true);
        };
        auto cancel = [close, onCancel] {
            if (onCancel) {
                onCancel();
            }
            close();
        };
        QPushButton* ok = dialogButton(ctx, QStringLiteral("OK"), submit);
        ok->setObjectName(QStringLiteral("okButton"));
        // Deferred to the next event-loop turn so focus is taken after the dialog is on screen.
        // Using the field as context drops the timer if the field dies first, and selectAll lets
        // typing replace the old name.
        QTimer::singleShot(0, s->field, [field = s->field] {
            if (field) {
                field->setFocus();
                field->selectAll();
            }
        });
        // onSubmit and onCancel reuse the button lambdas, so every submit or cancel path runs the
        // same validation and the same onCancel.
        return new CustomAlertDialog(
            ctx, {.title = titleRow(ctx, QStringLiteral("edit"), kTitleBlue, QStringLiteral("Rename"), true),
                  .content = content,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}), ok},
                  .onSubmit = submit,
                  .onCancel = cancel});
    };
    co_await showOnGlobal(ctx, std::move(builder));
}

// Asks for confirmation and, on OK, runs submit through runThenClose. The dialog closes once
// submit finishes or throws. title is shown untranslated.
QCoro::Task<void> deleteConfirmDialog(WindowContext& ctx, std::function<QCoro::Task<void>()> submit, QString title)
{
    auto state = std::make_shared<BusyState>();
    DialogBuilder<bool> builder = [&ctx, submit, title, state](const DialogSetState&, const DialogClose<bool>& close,
                                                              QWidget*) -> QWidget* {
        // The rebuilt lambda still shares state, so a rebuilt OK button stays blocked while a
        // delete is running.
        auto onSubmit = [submit, close, state] { runThenClose(state, submit, close, QStringLiteral("Failed to delete: ")); };
        QPushButton* ok = dialogButton(ctx, QStringLiteral("OK"), onSubmit);
        ok->setObjectName(QStringLiteral("okButton"));
        return new CustomAlertDialog(
            ctx, {.title = titleRow(ctx, QStringLiteral("delete"), QColor(0xE5, 0x39, 0x35), title, false),
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), close.asAction(), {.isOutline = true}), ok},
                  .onSubmit = onSubmit,
                  .onCancel = close.asAction()});
    };
    co_await showOnGlobal(ctx, std::move(builder));
}

// Adds peers to an address book, stripping each peer's password and hash from its JSON first. With
// exactly one book that is personal, the peers are added straight away and no dialog opens.
// Otherwise the user picks among the writable books.
void addPeersToAbDialog(WindowContext& ctx, const QList<Peer>& peers)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        return;
    }
    QList<QJsonObject> entries;
    for (const Peer& p : peers) {
        QJsonObject json = QJsonDocument::fromJson(p.toJson()).object();
        json.remove(QStringLiteral("password"));
        json.remove(QStringLiteral("hash"));
        entries << json;
    }
    AbModel& ab = ffi->abModel;
    QPointer<WindowContext> guard(&ctx);
    if (ab.addressBookNames().size() == 1 && ab.current().isPersonal()) {
        runDetached(addPeersTo(guard, entries, ab.currentName.value(), {}), QStringLiteral("Failed to add peers: "));
        return;
    }
    QStringList choices = ab.addressBooksCanWrite();
    // While the address book tab is the active peer tab, the current book is removed from the
    // choices.
    if (ffi->peerTabModel.currentTab() == int(PeerTabIndex::ab)) {
        choices.removeAll(ab.currentName.value());
    }
    // With nothing to choose from, the function only logs and returns, and no dialog opens.
    if (choices.isEmpty()) {
        qCDebug(lcPeerDialogs) << "no address book to add peers to, should not happen";
        return;
    }
    // Defaults to the current book when it is one of the choices, otherwise to the first choice;
    // shared so picks survive rebuilds and submit reads the latest.
    auto selection = std::make_shared<QString>(choices.contains(ab.currentName.value()) ? ab.currentName.value()
                                                                                         : choices.first());
    auto state = std::make_shared<BusyState>();
    DialogBuilder<bool> builder = [&ctx, guard, entries, choices, selection, state](
                                      const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
        // The bundle may be gone at rebuild time; the items then show raw book names as their
        // labels.
        FFI* ffi = globalFFI(ctx);
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        auto* dropdown = new SearchableDropdown(ctx, SearchableDropdown::Mode::editable, content);
        dropdown->setObjectName(QStringLiteral("addToAbDropdown"));
        QList<DropdownItem> items;
        for (const QString& name : choices) {
            items << DropdownItem{name, ffi ? ffi->abModel.translatedName(name) : name};
        }
        dropdown->setItems(items);
        dropdown->setCurrentValue(*selection);
        // With the dropdown as context, the connection ends when a rebuild destroys it.
        QObject::connect(dropdown, &SearchableDropdown::picked, dropdown,
                         [selection](const QString& value) { *selection = value; });
        col->addWidget(dropdown);
        state->progress = dialogProgress(content);
        state->progress->setVisible(state->busy);
        col->addWidget(state->progress);
        QPointer<SearchableDropdown> field(dropdown);
        // The dropdown is editable, so its text can differ from the pick. Submit goes ahead only
        // when the text equals the translated name of the selection; if translatedName("Work") is
        // "Work" and the field reads "Wor", an error toast names "Wor" and nothing is sent.
        auto submit = [&ctx, guard, entries, selection, state, close, field] {
            FFI* ffi = guard ? globalFFI(*guard) : nullptr;
            // The busy check lives here because this submit drives the progress bar itself instead
            // of using runThenClose.
            if (!ffi || !field || state->busy) {
                return;
            }
            const QString text = field->fieldText();
            if (text != ffi->abModel.translatedName(*selection)) {
                showToast(ctx, QStringLiteral("illegal address book name: ") + text, QPointF(0, 0.8), ToastStyle::error);
                return;
            }
            state->busy = true;
            if (state->progress) {
                state->progress->show();
            }
            // The callback clears busy and closes only on success, so after a failure the dialog
            // stays open beside the error toast from addPeersTo.
            runDetached(addPeersTo(guard, entries, *selection,
                                   [state, close](bool ok) {
                                       state->busy = false;
                                       if (state->progress) {
                                           state->progress->hide();
                                       }
                                       if (ok) {
                                           close(true);
                                       }
                                   }),
                        QStringLiteral("Failed to add peers: "));
        };
        return okCancelDialog(
            ctx, titleRow(ctx, QStringLiteral("contacts"), kTitleBlue, QStringLiteral("Add to address book"), true), content,
            submit, close.asAction());
    };
    showOnGlobalDetached(ctx, std::move(builder), QStringLiteral("Failed to show the add dialog: "));
}

// Edits the tags for one selection: tags is the current book's tag list at open time and chosen
// starts as selectedTags. Tapping a chip toggles it, and OK passes the chosen list to onSubmit via
// runThenClose.
void editAbTagDialog(WindowContext& ctx, const QStringList& selectedTags,
                     std::function<QCoro::Task<void>(QStringList)> onSubmit)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        return;
    }
    const QStringList tags = ffi->abModel.currentAbTags();
    auto chosen = std::make_shared<QStringList>(selectedTags);
    auto state = std::make_shared<BusyState>();
    DialogBuilder<bool> builder = [&ctx, tags, chosen, state, onSubmit](const DialogSetState&,
                                                                        const DialogClose<bool>& close,
                                                                        QWidget*) -> QWidget* {
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        auto* grid = new TagChipGrid(
            ctx, tags, [chosen](const QString& name) { return chosen->contains(name); }, false, content);
        QObject::connect(grid, &TagChipGrid::tapped, grid, [chosen, grid](const QString& name) {
            // removeOne returns false when the name was absent, which turns the pair into a
            // toggle: tapping "a" on ["a","b"] gives ["b"], and tapping it again gives ["b","a"].
            if (!chosen->removeOne(name)) {
                chosen->append(name);
            }
            grid->refreshSelection();
        });
        col->addWidget(grid);
        state->progress = dialogProgress(content);
        state->progress->setVisible(state->busy);
        col->addWidget(state->progress);
        auto submit = [chosen, state, onSubmit, close] {
            runThenClose(
                state,
                [onSubmit, list = *chosen]() -> QCoro::Task<void> {
                    // Without onSubmit, an immediately completing task is used so runThenClose
                    // still closes the dialog.
                    return onSubmit ? onSubmit(list) : []() -> QCoro::Task<void> { co_return; }();
                },
                close, QStringLiteral("Failed to edit tags: "));
        };
        // Empty icon and colour give a title with no glyph.
        return okCancelDialog(ctx, titleRow(ctx, {}, {}, QStringLiteral("Edit Tag"), true), content, submit, close.asAction());
    };
    showOnGlobalDetached(ctx, std::move(builder), QStringLiteral("Failed to show the tag dialog: "));
}

// Loads the peer's current note into a NoteEdit and saves it through saveNote on OK, closing once
// the save ends.
void editAbPeerNoteDialog(WindowContext& ctx, const QString& id)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        return;
    }
    auto note = std::make_shared<QString>(ffi->abModel.getPeerNote(id));
    auto state = std::make_shared<BusyState>();
    QPointer<WindowContext> guard(&ctx);
    DialogBuilder<bool> builder = [&ctx, guard, id, note, state](const DialogSetState&, const DialogClose<bool>& close,
                                                                 QWidget*) -> QWidget* {
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(new QLabel(translate(ctx, QStringLiteral("Note")), content));
        auto* field = new NoteEdit(*note, content);
        field->setObjectName(QStringLiteral("noteField"));
        // Mirroring each change into note lets a rebuild restore the text and lets submit read the
        // latest value.
        QObject::connect(field->edit(), &QPlainTextEdit::textChanged, field, [note, field] { *note = field->text(); });
        col->addWidget(field);
        state->progress = dialogProgress(content);
        state->progress->setVisible(state->busy);
        col->addWidget(state->progress);
        QTimer::singleShot(0, field->edit(), [edit = QPointer<QPlainTextEdit>(field->edit())] {
            if (edit) {
                edit->setFocus();
            }
        });
        auto submit = [guard, id, note, state, close] {
            // The note text is copied when OK is pressed, not when the save runs.
            runThenClose(state, [guard, id, text = *note] { return saveNote(guard, id, text); }, close,
                         QStringLiteral("Failed to change the note: "));
        };
        return okCancelDialog(ctx, titleRow(ctx, {}, {}, QStringLiteral("Edit note"), true), content, submit, close.asAction());
    };
    showOnGlobalDetached(ctx, std::move(builder), QStringLiteral("Failed to show the note dialog: "));
}

// Sets, changes or removes the shared password of a peer in abName. The field starts empty rather
// than showing the stored password. Remove appears only when the peer already has one and saves an
// empty string. The sharing warning is added only when the current book is not personal.
void setSharedAbPasswordDialog(WindowContext& ctx, const QString& abName, const Peer& peer)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        return;
    }
    // Typed text and eye state kept across the rebuilds that the eye button triggers.
    struct PasswordState {
        QString text;
        bool shown = false;
    };
    auto s = std::make_shared<PasswordState>();
    auto state = std::make_shared<BusyState>();
    const bool hasPassword = !peer.password.isEmpty();
    const bool personal = ffi->abModel.current().isPersonal();
    QPointer<WindowContext> guard(&ctx);
    const QString id = peer.id;
    DialogBuilder<bool> builder = [&ctx, guard, abName, id, hasPassword, personal, s, state](
                                      const DialogSetState& setState, const DialogClose<bool>& close,
                                      QWidget*) -> QWidget* {
        auto save = [guard, abName, id, state, close](const QString& text) {
            runThenClose(state, [guard, abName, id, text] { return saveSharedPassword(guard, abName, id, text); }, close,
                         QStringLiteral("Failed to change the shared password: "));
        };
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        auto* field = new QLineEdit(s->text, content);
        field->setObjectName(QStringLiteral("sharedPasswordField"));
        QToolButton* eye = addVisibilityEye(field, s->shown, QStringLiteral("sharedPasswordEye"));
        // Flipping shown inside setState rebuilds the dialog, and addVisibilityEye then applies
        // the new echo mode; the text survives because the new field is created from s->text.
        QObject::connect(eye, &QToolButton::clicked, eye, [s, setState] { setState([s] { s->shown = !s->shown; }); });
        col->addWidget(field);
        if (!personal) {
            col->addWidget(shareWarningTip(ctx, content));
        }
        state->progress = dialogProgress(content);
        state->progress->setVisible(state->busy);
        col->addWidget(state->progress);

        QList<QWidget*> actions{dialogButton(ctx, QStringLiteral("Cancel"), close.asAction(), {.isOutline = true})};
        if (hasPassword) {
            QPushButton* remove = dialogButton(ctx, QStringLiteral("Remove"), [save] { save(QString()); },
                                               {.style = QStringLiteral("background: %1;")
                                                             .arg(fixed_colors::css(fixed_colors::kDangerRed))});
            remove->setObjectName(QStringLiteral("removeButton"));
            actions << remove;
        }
        QPushButton* ok = dialogButton(ctx, QStringLiteral("OK"), [s, save] {
            // Checked again here because the dialog's onSubmit path reaches save without going
            // through the disabled button.
            if (!s->text.isEmpty()) {
                save(s->text);
            }
        });
        ok->setObjectName(QStringLiteral("okButton"));
        // Initial state follows s->text, so a rebuild with text already typed keeps OK enabled.
        ok->setEnabled(!s->text.isEmpty());
        actions << ok;
        QPointer<QPushButton> okGuard(ok);
        QObject::connect(field, &QLineEdit::textChanged, field, [s, okGuard](const QString& text) {
            s->text = text;
            if (okGuard) {
                okGuard->setEnabled(!text.isEmpty());
            }
        });
        QTimer::singleShot(0, field, [f = QPointer<QLineEdit>(field)] {
            if (f) {
                f->setFocus();
                // Puts the caret after the restored text without selecting it.
                f->end(false);
            }
        });
        return new CustomAlertDialog(
            ctx, {.title = titleRow(ctx, QStringLiteral("key"), kTitleBlue,
                                    hasPassword ? QStringLiteral("Change Password") : QStringLiteral("Set shared password"),
                                    true),
                  .content = content,
                  .actions = actions,
                  .onSubmit =
                      [s, save] {
                          if (!s->text.isEmpty()) {
                              save(s->text);
                          }
                      },
                  .onCancel = close.asAction()});
    };
    showOnGlobalDetached(ctx, std::move(builder), QStringLiteral("Failed to show the password dialog: "));
}

// The initial text is cut to kMaxLength before display. Calling clip once at the end sets m_last,
// the "n/max" counter and the starting height.
NoteEdit::NoteEdit(const QString& text, QWidget* parent)
    : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("noteEdit"));
    // Tab moves focus onward instead of inserting a tab character.
    m_edit->setTabChangesFocus(true);
    m_edit->setPlainText(text.left(kMaxLength));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("noteCount"));
    m_count->setAlignment(Qt::AlignRight);
    setTextRole(m_count, TextRole::secondary);
    m_count->setStyleSheet(QStringLiteral("font-size: 11px;"));
    col->addWidget(m_edit);
    col->addWidget(m_count);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &NoteEdit::clip);
    clip();
}

// Enforces kMaxLength on each change. Over the limit, it compares the new text with m_last, the
// last accepted text. A pure insertion into an already full field is undone; anything else keeps
// the first kMaxLength characters. Within the limit, the text is accepted and the counter and
// height are updated.
void NoteEdit::clip()
{
    const QString text = m_edit->toPlainText();
    if (text.size() > kMaxLength) {
        // A full field takes no insertion; a replacement keeps its first characters.
        qsizetype prefix = 0;
        // Length of the common prefix. For m_last "abcd" and text "abXYcd" this stops at 2.
        while (prefix < m_last.size() && m_last[prefix] == text[prefix]) {
            ++prefix;
        }
        qsizetype suffix = 0;
        // Common suffix, bounded so it never overlaps the prefix within m_last; for the example it
        // is 2 ("cd").
        while (suffix < m_last.size() - prefix && m_last[m_last.size() - 1 - suffix] == text[text.size() - 1 - suffix]) {
            ++suffix;
        }
        // 2 + 2 equals m_last's length 4, so the change only added characters and is an insertion.
        const bool insertion = prefix + suffix == m_last.size();
        const QString kept = insertion && m_last.size() == kMaxLength ? m_last : text.left(kMaxLength);
        // Moves the caret back by the number of characters dropped: typing 3 characters at
        // position 7 of a full field leaves the cursor at 10, and 10 - 3 puts it back at 7, capped
        // at the kept length.
        const int caret = std::min(m_edit->textCursor().position() - int(text.size() - kept.size()), int(kept.size()));
        {
            // Blocks signals so setPlainText cannot re-enter clip while the text is replaced.
            const QSignalBlocker block(m_edit);
            m_edit->setPlainText(kept);
            QTextCursor cursor = m_edit->textCursor();
            cursor.setPosition(std::max(0, caret));
            m_edit->setTextCursor(cursor);
        }
        // Emitted by hand so clip runs again on the now-valid text, updating m_last, the counter
        // and the height, and so other textChanged listeners see the final text.
        Q_EMIT m_edit->textChanged();
        return;
    }
    // Only text within the limit becomes the reference for the next comparison.
    m_last = text;
    m_count->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kMaxLength));
    fit();
}

void NoteEdit::fit()
{
    // One line high when empty, growing with the text up to three.
    const int lines = std::clamp(int(m_edit->document()->size().height()), 1, 3);
    const int lineHeight = m_edit->fontMetrics().lineSpacing();
    // Lines times line spacing, plus the document margin on both sides and 4px of slack.
    m_edit->setFixedHeight(lines * lineHeight + 2 * int(m_edit->document()->documentMargin()) + 4);
}

// Builds the sharing warning: an amber 16px info icon aligned to the top, next to a word-wrapped
// translated tip that takes the remaining width.
QWidget* shareWarningTip(WindowContext& ctx, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("shareWarning"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 6, 0, 0);
    auto* icon = new QLabel(box);
    icon->setPixmap(app_icons::pixmap(QStringLiteral("info"), QColor(0xFF, 0xC1, 0x07), 16, box->devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(translate(ctx, QStringLiteral("share_warning_tip")), box);
    text->setObjectName(QStringLiteral("shareWarningText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-size: 12px;"));
    row->addWidget(text, 1);
    return box;
}

// Sets the field's echo mode from shown and overlays an eye button at its right edge. The icon
// reflects shown but the button does not toggle anything itself; the caller handles clicks, here
// by rebuilding the dialog.
QToolButton* addVisibilityEye(QLineEdit* field, bool shown, const QString& objectName)
{
    field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    auto* eye = new QToolButton(field);
    eye->setObjectName(objectName);
    eye->setAutoRaise(true);
    eye->setCursor(Qt::PointingHandCursor);
    // NoFocus keeps a click on the eye from taking focus away from the field.
    eye->setFocusPolicy(Qt::NoFocus);
    eye->setIcon(QIcon(app_icons::pixmap(shown ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                         QColor(0x75, 0x75, 0x75), 18, 2.0)));
    // The layout is installed on the line edit itself, with a stretch pushing the eye to the
    // right.
    auto* inner = new QHBoxLayout(field);
    inner->setContentsMargins(0, 0, 2, 0);
    inner->addStretch(1);
    inner->addWidget(eye);
    // The 24px right text margin keeps typed text from running under the eye.
    field->setTextMargins(0, 0, 24, 0);
    return eye;
}

void showFailedToast(WindowContext& ctx)
{
    // The "failed" property and error text role are applied only when showToast returns a label.
    if (QLabel* label = showToast(ctx, translate(ctx, QStringLiteral("Failed")))) {
        label->setProperty("failed", true);
        setTextRole(label, TextRole::error);
    }
}
