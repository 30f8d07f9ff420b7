// The two dialogs of the address-book menu that add to the current book: tags, and a peer by
// its ID with alias, password, note and tags.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "common/detached.h"
#include "common/formatter/id_formatter.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/text_field_binding.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "desktop/widgets/address_book.h"
#include "desktop/widgets/address_book_tag.h"
#include "desktop/widgets/global_dialog.h"
#include "desktop/widgets/peer_dialogs.h"
#include "models/ffi_bundle.h"

namespace {

// The state is held through a shared_ptr by both the builder and submit, so it outlives each build
// of the dialog. busy stays true from the first accepted submit until a rejected one, which blocks
// a second submit in between.
struct AddTagState {
    TextEditingController text;
    bool busy = false;
};

// This state is shared by the builder, submit and submitId, so it lives across every rebuild of
// the dialog. The builder reads busy, error and passwordShown each time it runs, and edits made
// through setState show on the next build. tags and shared are filled once, when the dialog opens.
struct AddIdState {
    IDTextEditingController id;
    TextEditingController alias;
    TextEditingController password;
    QString note;
    QStringList selected;
    QStringList tags;
    bool shared = false;
    bool passwordShown = false;
    bool busy = false;
    std::optional<QString> error;
};

// The names of an Add Tag text: split at white space, commas and semicolons; a separator at
// either end gives no empty name.
QStringList tagNames(const QString& text)
{
    // The split yields no empty names. For " a, b;;c " the text is trimmed to "a, b;;c" and split
    // into a, b and c. An empty text splits to one empty string, and ",a" splits to "" and a;
    // removeAll drops the empty entries in both cases.
    static const QRegularExpression kSeparators(QStringLiteral("[\\s,;\\n]+"));
    QStringList names = text.trimmed().split(kSeparators);
    names.removeAll(QString());
    return names;
}

// This is the asynchronous half of Add ID. It checks the ID and refuses duplicates, then adds the
// entry to the current book. It closes the dialog with true on success, or clears busy and shows
// the error so the user can edit and retry.
QCoro::Task<void> submitId(QPointer<WindowContext> ctx, std::shared_ptr<AddIdState> s, DialogClose<bool> close,
                           DialogSetState setState)
{
    // If the window context or the bundle is already gone, the dialog is left untouched.
    FFI* ffi = ctx ? globalFFI(*ctx) : nullptr;
    if (!ffi) {
        co_return;
    }
    const QString id = trimID(s->id.text());
    // An ID that trims to empty closes the dialog with no value instead of showing an error.
    if (id.isEmpty()) {
        close();
        co_return;
    }
    AbModel& ab = ffi->abModel;
    // Duplicates are caught locally before any request is sent. busy is cleared so the OK button
    // works again once the ID is changed.
    if (ab.idContainByCurrent(id)) {
        setState([&] {
            s->busy = false;
            s->error = translate(*ctx, QStringLiteral("Already exists"));
        });
        co_return;
    }
    // This QPointer tells whether the bundle was destroyed during the await, which ends the
    // coroutine before s or close are touched.
    QPointer<FFI> bundle(ffi);
    // Named first: GCC 12 destroys a temporary written inside a co_await expression twice.
    const QString alias = s->alias.text().trimmed();
    // Only a shared book sends the password. A personal book always sends an empty one, which
    // matches the builder showing the field only when shared is set.
    const QString password = s->shared ? s->password.text() : QString();
    auto added = ab.addIdToCurrent(id, alias, password, s->selected, s->note);
    // The awaited result is nullopt on success, or the error text to show under the ID field.
    const std::optional<QString> error = co_await std::move(added);
    if (!bundle) {
        co_return;
    }
    if (!error) {
        close(true);
        co_return;
    }
    setState([&] {
        s->busy = false;
        s->error = *error;
    });
}

QLabel* rowLabel(const QString& text, QWidget* parent)
{
    // Plain text keeps a translated label from being read as rich text. The right alignment puts
    // the label against its field column.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

// Opens the Add Tag dialog. The builder may run several times over the same AddTagState. The
// QPointer guard lets submit return quietly once the window context is gone.
void abAddTag(WindowContext& ctx)
{
    auto s = std::make_shared<AddTagState>();
    QPointer<WindowContext> guard(&ctx);
    DialogBuilder<bool> builder = [&ctx, guard, s](const DialogSetState& setState, const DialogClose<bool>& close,
                                                   QWidget*) -> QWidget* {
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        auto* tip = new QLabel(translate(ctx, QStringLiteral("whitelist_sep")), content);
        tip->setObjectName(QStringLiteral("addTagTip"));
        tip->setWordWrap(true);
        col->addWidget(tip);
        auto* field = new QLineEdit(content);
        field->setObjectName(QStringLiteral("addTagField"));
        bindTextField(field, &s->text);
        col->addWidget(field);
        QProgressBar* progress = dialogProgress(content);
        // While a submit is in progress the progress bar stays visible across rebuilds.
        progress->setVisible(s->busy);
        col->addWidget(progress);
        // Focus is deferred to the event loop so it is applied after the dialog is shown. The
        // QPointer skips this if the field was already destroyed.
        QTimer::singleShot(0, field, [f = QPointer<QLineEdit>(field)] {
            if (f) {
                f->setFocus();
            }
        });
        auto submit = [guard, s, close, setState] {
            if (!guard || s->busy) {
                return;
            }
            // busy is set before the text is parsed, so a repeated OK during this submit is
            // ignored.
            setState([s] { s->busy = true; });
            const QStringList names = tagNames(s->text.text());
            // Empty or separator-only input closes the dialog with no value.
            if (names.isEmpty()) {
                close();
                return;
            }
            // The reserved name is refused both in its raw form and in its translation. For
            // example, if either appears among the names, an error toast shows, busy is cleared
            // and the dialog stays open.
            for (const QString& reserved : {kUntagged, translate(*guard, kUntagged)}) {
                if (names.contains(reserved)) {
                    showToast(*guard, QStringLiteral("Tag name cannot be \"%1\"").arg(reserved), QPointF(0, 0.8),
                              ToastStyle::error);
                    setState([s] { s->busy = false; });
                    return;
                }
            }
            if (FFI* ffi = globalFFI(*guard)) {
                // Adding the tags runs detached, and the dialog closes with true without waiting
                // for the result. A failure is reported under the given prefix.
                runDetached(ffi->abModel.addTags(names), QStringLiteral("Failed to add tags: "));
            }
            close(true);
        };
        return okCancelDialog(ctx, dialogTitle(ctx, QStringLiteral("Add Tag")), content, submit, close.asAction());
    };
    showGlobalDialog<bool>(ctx, std::move(builder), QStringLiteral("Failed to show the add tag dialog: "));
}

// Opens the Add ID dialog for the current book. Nothing opens without a bundle or when the current
// book is full.
void addIdToCurrentAb(WindowContext& ctx)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi || ffi->abModel.isCurrentAbFull()) {
        return;
    }
    auto s = std::make_shared<AddIdState>();
    // The book's tags and whether it is shared are read once here. A book switch while the dialog
    // is open does not change them.
    s->tags = ffi->abModel.currentAbTags();
    s->shared = !ffi->abModel.current().isPersonal();
    // The compact arrangement is fixed when the dialog opens and applies to every rebuild.
    const bool compact = ctx.stateGlobal().layoutFlag();
    QPointer<WindowContext> guard(&ctx);
    DialogBuilder<bool> builder = [&ctx, guard, s, compact](const DialogSetState& setState,
                                                            const DialogClose<bool>& close, QWidget*) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("addIdContent"));
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        auto* rows = new QGridLayout;
        rows->setColumnStretch(1, 1);
        int row = 0;
        // Beside the field, or inside it in the compact arrangement.
        auto addRow = [&](QWidget* label, const QString& inside, QWidget* field, QLineEdit* edit) {
            if (compact) {
                delete label;
                if (edit) {
                    edit->setPlaceholderText(inside);
                }
                rows->addWidget(field, row++, 0, 1, 2);
            } else {
                rows->addWidget(label, row, 0, Qt::AlignTop);
                rows->addWidget(field, row++, 1);
            }
        };

        // Rich text is turned on only for this label, to colour the required-field star.
        auto* idLabel = new QLabel(QStringLiteral("<span style=\"color:#E53935\">*</span>ID"), content);
        idLabel->setTextFormat(Qt::RichText);
        idLabel->setObjectName(QStringLiteral("addIdIdLabel"));
        auto* idBox = new QWidget(content);
        auto* idColumn = new QVBoxLayout(idBox);
        idColumn->setContentsMargins(0, 0, 0, 0);
        auto* idField = new QLineEdit(idBox);
        idField->setObjectName(QStringLiteral("addIdId"));
        // The ID field passes each edit through the ID formatter. submitId trims the ID again
        // before using it.
        bindTextField(idField, &s->id, &IDTextInputFormatter::formatEditUpdate);
        idColumn->addWidget(idField);
        QLabel* error = dialogErrorLine(idBox, QStringLiteral("addIdError"));
        // The error line is capped at five lines of text so that a long server error cannot push
        // the rest of the dialog away.
        error->setMaximumHeight(5 * error->fontMetrics().lineSpacing());
        showDialogError(error, s->error.value_or(QString()));
        idColumn->addWidget(error);
        addRow(idLabel, translate(ctx, QStringLiteral("ID")), idBox, idField);

        auto* aliasField = new QLineEdit(content);
        aliasField->setObjectName(QStringLiteral("addIdAlias"));
        bindTextField(aliasField, &s->alias);
        addRow(rowLabel(translate(ctx, QStringLiteral("Alias")), content), translate(ctx, QStringLiteral("Alias")),
               aliasField, aliasField);

        if (s->shared) {
            auto* passwordField = new QLineEdit(content);
            passwordField->setObjectName(QStringLiteral("addIdPassword"));
            bindTextField(passwordField, &s->password);
            QToolButton* eye = addVisibilityEye(passwordField, s->passwordShown, QStringLiteral("addIdPasswordEye"));
            QObject::connect(eye, &QToolButton::clicked, eye,
                             [s, setState] { setState([s] { s->passwordShown = !s->passwordShown; }); });
            addRow(rowLabel(translate(ctx, QStringLiteral("Password")), content), translate(ctx, QStringLiteral("Password")),
                   passwordField, passwordField);
        }

        // The note editor starts from s->note. The textChanged hook copies each change back, so a
        // rebuild keeps what was typed.
        auto* note = new NoteEdit(s->note, content);
        note->setObjectName(QStringLiteral("addIdNote"));
        if (compact) {
            note->edit()->setPlaceholderText(translate(ctx, QStringLiteral("Note")));
        }
        QObject::connect(note->edit(), &QPlainTextEdit::textChanged, note, [s, note] { s->note = note->text(); });
        // No line edit is passed, so addRow sets no placeholder; the compact placeholder is set on
        // the note's own editor just above.
        addRow(rowLabel(translate(ctx, QStringLiteral("Note")), content), translate(ctx, QStringLiteral("Note")), note,
               nullptr);
        col->addLayout(rows);

        // The tag heading and grid appear only when the book has tags.
        if (!s->tags.isEmpty()) {
            auto* heading = new QLabel(translate(ctx, QStringLiteral("Tags")), content);
            heading->setObjectName(QStringLiteral("addIdTagsTitle"));
            col->addWidget(heading);
            auto* grid = new TagChipGrid(
                ctx, s->tags, [s](const QString& name) { return s->selected.contains(name); }, false, content);
            QObject::connect(grid, &TagChipGrid::tapped, grid, [s, grid](const QString& name) {
                // removeOne returns false when the name was not selected, so a tap toggles the
                // tag: it deselects a selected tag and appends an unselected one.
                if (!s->selected.removeOne(name)) {
                    s->selected << name;
                }
                grid->refreshSelection();
            });
            col->addWidget(grid);
        }
        if (s->shared) {
            col->addWidget(shareWarningTip(ctx, content));
        }
        QProgressBar* progress = dialogProgress(content);
        progress->setVisible(s->busy);
        col->addWidget(progress);
        QTimer::singleShot(0, idField, [f = QPointer<QLineEdit>(idField)] {
            if (f) {
                f->setFocus();
            }
        });

        // Submit ignores presses while busy or after the context is gone. Otherwise it clears the
        // old error, shows the progress bar and hands the work to submitId.
        auto submit = [guard, s, close, setState] {
            if (!guard || s->busy) {
                return;
            }
            setState([s] {
                s->busy = true;
                s->error.reset();
            });
            runDetached(submitId(guard, s, close, setState), QStringLiteral("Failed to add the ID: "));
        };
        return okCancelDialog(ctx, dialogTitle(ctx, QStringLiteral("Add ID")), content, submit, close.asAction());
    };
    showGlobalDialog<bool>(ctx, std::move(builder), QStringLiteral("Failed to show the add ID dialog: "));
}
