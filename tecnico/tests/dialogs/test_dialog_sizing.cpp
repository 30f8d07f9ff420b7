// The dialog frame's size: content that fits the window shows whole, without a scroll bar, and
// wrapped text takes the width it may have.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/msgbox.h"
#include "models/session_dialogs.h"
#include "qt_printers.h"
#include "session_dialog_fixture.h"

using dialogtest::SessionDialogWindow;
using testsupport::spinUntil;

namespace {

// A title long enough to wrap in the dialog header. It is paired with the one-word body "Failed",
// so only the title is long.
const QString kLongTitle = "The connection to the remote computer was closed while the session was starting";
// Several sentences of body text, longer than one line at the content width, so the message box
// has to wrap them.
const QString kLongText =
    "The remote computer refused the session because its administrator allows connections only from "
    "listed addresses. Ask the administrator to add this computer's address to the list, or connect "
    "through the relay server, which is listed already. Until then every attempt ends with this message.";

// Holds the dialog view found for a tag and the "dialogContentScroll" area inside it. Either
// pointer stays null when the dialog never appears or has no such scroll area.
struct Shown {
    QWidget* view = nullptr;
    QScrollArea* scroll = nullptr;
};

Shown shownDialog(SessionDialogWindow& w, const QString& tag)
{
    Shown s;
    // The assignment inside the predicate keeps the last view looked up, so view can be set even
    // when it never became visible. The spin result is ignored; callers assert on the pointers
    // instead.
    spinUntil([&] { return (s.view = w.view(tag)) && s.view->isVisible(); });
    s.scroll = s.view ? s.view->findChild<QScrollArea*>("dialogContentScroll") : nullptr;
    return s;
}

// Where the test leaves a picture of the window, for a person to look at.
void keepPicture(QWidget* window, const QString& name)
{
    // A picture is saved only when ONDARO_TEST_PICTURES names a directory. When the variable is
    // unset or empty, nothing is written.
    const QString dir = qEnvironmentVariable("ONDARO_TEST_PICTURES");
    if (!dir.isEmpty()) {
        window->grab().save(QDir(dir).filePath(name + ".png"));
    }
}

// Every wrapped label is as tall as its text needs at its width: nothing is cut off.
void expectLabelsWhole(QWidget* view)
{
    // Only wrapped, non-empty labels visible within the view are checked, since heightForWidth
    // decides their height. Hidden labels, unwrapped labels and empty labels are skipped.
    for (auto* l : view->findChildren<QLabel*>()) {
        if (l->isVisibleTo(view) && l->wordWrap() && !l->text().isEmpty()) {
            // heightForWidth at the label's current width is the height its text needs. A label
            // shorter than that has lines clipped.
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << "cut off: " << l->text().toStdString();
        }
    }
}

} // namespace

TEST(DialogSizing, ContentThatFitsTheWindowShowsWholeWithoutAScrollBar)
{
    struct Case {
        const char* name;
        // Each case opens its dialog and returns the tag the dialog manager shows it under; that
        // tag is used to look the view up.
        std::function<QString(SessionDialogWindow&)> open;
    };
    const Case cases[] = {
        {"password prompt",
         [](SessionDialogWindow& w) {
             enterPasswordDialog(w.sid(), w.dm());
             return QStringLiteral("enterPasswordDialog");
         }},
        {"OS login and password",
         [](SessionDialogWindow& w) {
             enterUserLoginAndPasswordDialog(w.sid(), w.dm());
             return QStringLiteral("enterUserLoginAndPasswordDialog");
         }},
        {"long title, one word of text",
         [](SessionDialogWindow& w) {
             msgBox(w.sid(), "error", kLongTitle, "Failed", "", w.dm());
             // The tag is built from exactly the arguments given to msgBox, so the two calls must
             // stay in step or the lookup finds nothing.
             return msgBoxTag(w.sid(), "error", kLongTitle, "Failed", "");
         }},
        {"long text",
         [](SessionDialogWindow& w) {
             msgBox(w.sid(), "info", "Prompt", kLongText, "", w.dm());
             return msgBoxTag(w.sid(), "info", "Prompt", kLongText, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh window, so no dialog from an earlier case is still on the page.
        SessionDialogWindow w;
        const Shown s = shownDialog(w, c.open(w));
        ASSERT_TRUE(s.view && s.scroll);
        // Spaces become underscores, so the case "long text" is saved as long_text.png.
        keepPicture(w.window.get(), QString::fromLatin1(c.name).replace(' ', '_'));
        EXPECT_FALSE(s.scroll->verticalScrollBar()->isVisible());
        // A hidden bar with a nonzero range would still leave content out of view, so both the
        // visibility and the zero maximum are checked.
        EXPECT_EQ(s.scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_LE(s.scroll->widget()->height(), s.scroll->viewport()->height()) << "the content is taller than its view";
        // The view's rectangle, mapped into window coordinates from its origin, must lie wholly
        // inside the window.
        EXPECT_TRUE(w.window->rect().contains(QRect(s.view->mapTo(w.window.get(), QPoint()), s.view->size())));
        expectLabelsWhole(s.view);
    }
}

TEST(DialogSizing, WrappedTextTakesTheWidthItMayHave)
{
    SessionDialogWindow w;
    enterPasswordDialog(w.sid(), w.dm());
    const Shown s = shownDialog(w, "enterPasswordDialog");
    ASSERT_TRUE(s.view);
    // The description label is found by its translated text, so the check follows whatever the
    // translation gives for this key.
    const QString tip = translate(w.ctx(), "verify_talvoren_password_tip");
    QLabel* description = nullptr;
    for (auto* l : s.view->findChildren<QLabel*>()) {
        // The loop keeps the last label whose text equals the tip, or null when none matches.
        description = l->text() == tip ? l : description;
    }
    ASSERT_TRUE(description);
    // A height under two line spacings means the description takes a single line at the width it
    // was given.
    EXPECT_LT(description->height(), 2 * description->fontMetrics().lineSpacing())
        << "a one-sentence description is squeezed into a narrow column";

    // A text longer than the content's 500 may wrap, but the dialog stays within that width.
    w.dm().dismissAll();
    // dismissAll runs first, so the message box is measured without the password dialog still on
    // the page.
    msgBox(w.sid(), "info", "Prompt", kLongText, "", w.dm());
    const Shown box = shownDialog(w, msgBoxTag(w.sid(), "info", "Prompt", kLongText, ""));
    ASSERT_TRUE(box.view);
    auto* content = box.view->findChild<QWidget*>("msgboxContent");
    ASSERT_TRUE(content);
    EXPECT_LE(content->width(), 500);
    // Together with the check above, the width must fall between 400 and 500. A long text may
    // wrap, but it must not be wrapped in a narrow column.
    EXPECT_GE(content->width(), 400) << "a long text uses the width it may have";
}

TEST(DialogSizing, AWindowTooLowScrollsAndTheBarLeavesOnceItGrows)
{
    SessionDialogWindow w;
    // A 260 px window is lower than the login-and-password dialog needs, so its content has to
    // scroll.
    w.window->resize(520, 260);
    enterUserLoginAndPasswordDialog(w.sid(), w.dm());
    Shown s = shownDialog(w, "enterUserLoginAndPasswordDialog");
    ASSERT_TRUE(s.view && s.scroll);
    // The bar can appear only after later layout passes, so the test spins until it is visible.
    ASSERT_TRUE(spinUntil([&] { return s.scroll->verticalScrollBar()->isVisible(); }));
    EXPECT_GT(s.scroll->verticalScrollBar()->maximum(), 0) << "the rest of the content is reachable";
    // The dialog is at most 260 - 80 = 180 px high, leaving 40 px above and 40 px below.
    EXPECT_LE(s.view->height(), 260 - 80) << "the mask keeps 40 px around the dialog";
    keepPicture(w.window.get(), "too_low");

    // At 900x640 there is room for the whole dialog, so the bar shown earlier must go away.
    w.window->resize(900, 640);
    EXPECT_TRUE(spinUntil([&] { return !s.scroll->verticalScrollBar()->isVisible(); }))
        << "a scroll bar shown once must not stay when the content fits again";
    EXPECT_EQ(s.scroll->verticalScrollBar()->maximum(), 0);
    expectLabelsWhole(s.view);
    keepPicture(w.window.get(), "grown");
}
