// The remembered print settings and the dialog "Incoming Print Job" on the stand-in: what the
// engine is answered and which options are stored.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollBar>

#include "../dialogs/dialog_fixture.h"
#include "models/printer_model.h"
#include "qt_printers.h"

namespace {

using dialogtest::buttonText;
using testsupport::spinUntil;

QByteArray printers(int n)
{
    QJsonArray names;
    for (int i = 1; i <= n; ++i) {
        names.append(QStringLiteral("P%1").arg(i));
    }
    // The application's own virtual printer is never offered.
    names.append(QStringLiteral("Ondaro-Tecnico Printer"));
    return QJsonDocument(QJsonObject{{"printers", names}}).toJson(QJsonDocument::Compact);
}

struct PrintFixture {
    explicit PrintFixture(int printerCount, std::map<QString, QString> options = {})
        : w(printers(printerCount), [](testsupport::EngineOverrides& o) {
            o.answer("session_printer_response", [](const auto&) { return dz::Value(); });
            o.watch("main_set_local_option");
        })
    {
        // The stores are reset before the starting options are written, so the load sees only
        // these options.
        testsupport::StandIn::resetWithEmptyStores();
        for (const auto& [k, v] : options) {
            // Each write is awaited, so it is stored before the test reads options.
            testsupport::waitForTask(w.ctx().engine().mainSetLocalOption(k, v));
        }
        // Drops the setup writes from the record so that written() starts empty.
        w.standIn.overrides.clearCalls();
    }

    void open(QJsonObject evt = {{"id", 7}, {"path", "/tmp/job.pdf"}})
    {
        handlePrinterRequest(w.ctx(), w.dm(), evt, session);
        // The dialog is built asynchronously; once its printer list exists, the dialog is taken as
        // shown.
        ASSERT_TRUE(spinUntil([&] { return list() != nullptr; }));
    }

    QListWidget* list() const { return w.window->findChild<QListWidget*>("printerList"); }
    template <typename T>
    T* find(const char* name) const
    {
        return w.window->findChild<T*>(name);
    }
    void press(const char* label) { buttonText(w.window.get(), QString::fromLatin1(label))->click(); }
    // The engine's answers for print jobs.
    std::vector<std::vector<std::string>> answers() const { return w.standIn.overrides.calls("session_printer_response"); }
    // The local options written, as "key=value".
    QStringList written() const
    {
        QStringList out;
        for (const auto& c : w.standIn.overrides.calls("main_set_local_option")) {
            out << QString::fromStdString(c.at(0) + "=" + c.at(1));
        }
        return out;
    }
    QString local(const char* key) { return w.ctx().engine().mainGetLocalOption(QString::fromLatin1(key)); }
    // The dialog manager holds no tags once every dialog is closed.
    bool closed() { return w.dm().tags().isEmpty(); }

    dialogtest::DialogWindow w;
    const QUuid session = QUuid::createUuid();
    // The session id in the form the engine answer carries, without braces.
    const std::string sid = session.toString(QUuid::WithoutBraces).toStdString();
};

} // namespace

TEST(PrinterOptions, AVanishedSelectedPrinterFallsBackToTheDefaultAndRemembersTheFirst)
{
    {
        PrintFixture f(2, {{"printer-incomming-job-action", "selected"}, {"printer-selected-name", "Gone"}});
        const PrinterOptions o = PrinterOptions::load(f.w.ctx());
        // The virtual printer is left out of the names.
        EXPECT_EQ(o.printerNames, (QStringList{"P1", "P2"}));
        EXPECT_EQ(o.action, "");
        EXPECT_EQ(o.printerName, "P1");
        // Gone is not among P1 and P2, so the action falls back to empty and the first printer is
        // remembered: two writes, the action first.
        ASSERT_TRUE(spinUntil([&] { return f.written().size() == 2; }));
        EXPECT_EQ(f.written(), (QStringList{"printer-incomming-job-action=", "printer-selected-name=P1"}));
    }
    {
        // With an unknown action the remembered printer is kept as it is, not checked against the
        // list, and nothing is written.
        PrintFixture f(2, {{"printer-selected-name", "Gone"}, {"printer-incomming-job-action", "sometimes"}});
        const PrinterOptions o = PrinterOptions::load(f.w.ctx());
        EXPECT_EQ(o.action, "") << "an unknown action counts as empty";
        EXPECT_EQ(o.printerName, "Gone");
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.written().isEmpty());
    }
}

TEST(PrintJobDialog, TheListIsThirtyPerRowBetweenThreeAndEightRows)
{
    struct Case {
        int printers;
        int height;
        bool scrolls;
    };
    // Rows are 30 px high. Two printers still get the three-row minimum of 90, five get 150, and
    // twelve are capped at eight rows, 240, with a scroll bar.
    for (const Case c : {Case{2, 90, false}, Case{5, 150, false}, Case{12, 240, true}}) {
        SCOPED_TRACE(c.printers);
        PrintFixture f(c.printers);
        f.open();
        EXPECT_EQ(f.list()->count(), c.printers);
        EXPECT_EQ(f.list()->height(), c.height);
        EXPECT_EQ(f.list()->width(), 500);
        EXPECT_EQ(f.list()->verticalScrollBar()->maximum() > 0, c.scrolls);
    }
}

TEST(PrintJobDialog, OkWithTheDefaultChoiceSendsAnEmptyPrinterEvenWithAHighlightedOne)
{
    PrintFixture f(2, {{"printer-selected-name", "P2"}});
    f.open();
    EXPECT_TRUE(f.find<QRadioButton>("printerUseDefault")->isChecked());
    f.list()->itemClicked(f.list()->item(0)); // ignored while the default printer is chosen
    f.press("OK");
    ASSERT_TRUE(spinUntil([&] { return !f.answers().empty(); }));
    // The empty last element stands for the default printer, although row 0 was clicked.
    EXPECT_EQ(f.answers()[0], (std::vector<std::string>{f.sid, "7", "/tmp/job.pdf", ""}));
    EXPECT_TRUE(f.closed());
    EXPECT_TRUE(f.written().isEmpty()) << "neither box ticked";
}

TEST(PrintJobDialog, OkWithAChosenPrinterAndDontShowAgainRemembersIt)
{
    PrintFixture f(3, {{"printer-incomming-job-action", "selected"}, {"printer-selected-name", "P1"}});
    f.open();
    EXPECT_TRUE(f.find<QRadioButton>("printerUseSelected")->isChecked());
    // Row 2 is P3; the radio button already chose the selected printer, so the click counts.
    f.list()->itemClicked(f.list()->item(2));
    f.find<QCheckBox>("printerDontShowAgain")->click();
    f.press("OK");
    // The answer and the three writes may arrive on different turns, so all four are awaited
    // together; the writes are the printer, then the action, then auto-print.
    ASSERT_TRUE(spinUntil([&] { return !f.answers().empty() && f.written().size() == 3; }));
    EXPECT_EQ(f.answers()[0], (std::vector<std::string>{f.sid, "7", "/tmp/job.pdf", "P3"}));
    EXPECT_EQ(f.written(), (QStringList{"printer-selected-name=P3", "printer-incomming-job-action=selected",
                                        "allow-printer-auto-print=Y"}));
}

TEST(PrintJobDialog, CancelAnswersNothingAndStoresDismissOnlyWithDontShowAgain)
{
    {
        PrintFixture f(2);
        f.open();
        f.press("Cancel");
        ASSERT_TRUE(spinUntil([&] { return f.closed(); }));
        // One more turn, so that a late answer or write would show up before the checks.
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.answers().empty());
        EXPECT_TRUE(f.written().isEmpty());
    }
    {
        PrintFixture f(2);
        f.open();
        f.find<QCheckBox>("printerDontShowAgain")->click();
        f.press("Cancel");
        ASSERT_TRUE(spinUntil([&] { return f.written().size() == 1; }));
        EXPECT_EQ(f.written(), QStringList{"printer-incomming-job-action=dismiss"});
        EXPECT_TRUE(f.answers().empty());
    }
}

TEST(PrintJobDialog, SaveSettingsIsWrittenAtOnceEvenWhenCancelled)
{
    PrintFixture f(2, {{"allow-printer-dialog-save", "Y"}});
    f.open();
    auto* save = f.find<QCheckBox>("printerSaveSettings");
    EXPECT_TRUE(save->isChecked());
    save->click();
    // The option is written when the box is clicked, before Cancel is pressed.
    ASSERT_TRUE(spinUntil([&] { return f.written().size() == 1; }));
    f.press("Cancel");
    ASSERT_TRUE(spinUntil([&] { return f.closed(); }));
    // Off is stored as the empty text for this family.
    EXPECT_EQ(f.written(), QStringList{"allow-printer-dialog-save="});
}

TEST(PrintJobDialog, AJobWithoutAnIntegerIdIsNotAnsweredAndTheDialogStays)
{
    PrintFixture f(2);
    // The id is the text "7", not a number, so OK neither answers the engine nor closes the
    // dialog.
    f.open({{"id", "7"}, {"path", "/tmp/job.pdf"}});
    f.press("OK");
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.answers().empty());
    EXPECT_FALSE(f.closed());
}
