// A peer's shell that prints without end, for a minute, in a terminal window offscreen on the
// stand-in: the program's memory stays bounded by the scroll-back and the window keeps
// answering. It runs for a minute by design, so it has a test program of its own.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "desktop/pages/terminal_page.h"
#include "desktop/widgets/terminal_mouse_interaction.h"
#include "terminal_model_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// Freed memory waits in a quarantine of 256 MiB by default, which would read as growth.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

using terminaltest::TerminalScreenTest;
using testsupport::spinUntil;

namespace {

// 90 characters, as a busy log's lines are.
constexpr const char* kLine = "flood 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 ........";
static_assert(std::char_traits<char>::length(kLine) == 90);

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

class TerminalFlood : public TerminalScreenTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString shell = m_dir.filePath(QStringLiteral("flood.sh"));
        QFile script(shell);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("#!/bin/sh\nexec yes '") + kLine + "'\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.set("SHELL", shell.toUtf8());
        TerminalWindowTest::SetUpWindow();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(TerminalFlood, AMinuteOfOutputKeepsMemoryBoundedAndTheWindowAnswering)
{
    // The scroll-back (10000 lines of 90 cells) and what the window holds around it, with room
    // to spare: it grew by some 16 MiB, and by 150 MiB and more while nothing bounded the output
    // on its way.
    constexpr qint64 kMaxGrowth = 64LL * 1024 * 1024;
    constexpr int kFloodMs = 60000;
    constexpr int kAnswerMs = 2000;

    showScreen("111");
    auto* page = qobject_cast<TerminalPage*>(screen->tabPage()->controller().tabs().first().page.data());
    ASSERT_NE(page, nullptr);
    const TalvorenTerminal& terminal = page->terminalModel().terminal();
    ASSERT_TRUE(spinUntil([&] { return terminal.lineCount() > terminal.rows() + 100; }, 20000));

    const qint64 before = residentBytes();
    ASSERT_GT(before, 0);
    const qint64 firstLine = terminal.firstLineNumber() + terminal.savedLineCount();
    QElapsedTimer flood;
    flood.start();
    qint64 slowestAnswer = 0;
    int unanswered = 0;
    while (flood.elapsed() < kFloodMs) {
        // Handled once everything queued before it was.
        auto answered = std::make_shared<bool>(false);
        QElapsedTimer answer;
        answer.start();
        QMetaObject::invokeMethod(screen.get(), [answered] { *answered = true; }, Qt::QueuedConnection);
        // One turn of the event loop may take long when much was queued before the probe.
        if (spinUntil([&] { return *answered; }, kAnswerMs) && answer.elapsed() <= kAnswerMs) {
            slowestAnswer = std::max(slowestAnswer, answer.elapsed());
        } else {
            ++unanswered;
        }
        spinUntil([] { return false; }, 1000);
    }
    const qint64 growth = residentBytes() - before;
    const qint64 lines = terminal.firstLineNumber() + terminal.savedLineCount() - firstLine;
    std::printf("flood: %lld lines in %lld ms, resident memory grew by %lld KiB, slowest answer %lld ms\n",
                static_cast<long long>(lines), static_cast<long long>(flood.elapsed()),
                static_cast<long long>(growth / 1024), static_cast<long long>(slowestAnswer));

    EXPECT_LT(growth, kMaxGrowth);
    EXPECT_EQ(unanswered, 0) << "the window answered nothing posted to it within " << kAnswerMs << " ms";
    // The output went on all the while, scrolling through the whole scroll-back.
    EXPECT_GT(lines, 2 * TerminalEmulator::kDefaultMaxLines);
    EXPECT_EQ(terminal.lineText(terminal.cursor().y - 1), kLine);
}
