// The overwrite-question queue on a virtual clock, with a file model that records what each
// question was handed and holds it until the test answers.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

#include "common/pending_result.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "utils/event_loop.h"
#include "virtual_clock.h"
#include "wait_for.h"

using testsupport::spinUntil;

namespace {

// This model stands in for FileDialogTarget. batches maps a job id to its conflict batch, and
// remembered with rememberedDecision play the stored "remember" choice. Every overrideFileConfirm
// call is logged in seen and then parks on a PendingResult until answer() completes it.
class RecordingModel final : public FileDialogTarget {
public:
    struct Seen {
        QString id;
        std::optional<bool> decision;
        bool skip;
    };

    std::map<int, int> batches;
    std::optional<int> remembered;
    std::optional<bool> rememberedDecision;
    QList<Seen> seen;
    QList<PendingResult<void>> answers;
    // inFlight counts questions awaiting an answer, and maxInFlight keeps the peak so a test can
    // prove questions never overlap.
    int inFlight = 0;
    int maxInFlight = 0;
    // Runs when a question is answered, as the dialog's answer would.
    std::function<void(const QJsonObject&)> onAnswer;

    std::optional<int> transferConflictBatchId(int jobId) const override
    {
        const auto it = batches.find(jobId);
        return it == batches.end() ? std::nullopt : std::optional<int>(it->second);
    }
    std::optional<int> rememberedConflictBatchId() const override { return remembered; }
    std::optional<bool> transferConflictRememberOverrideConfirm(std::optional<int> batchId) const override
    {
        // The batchId check matters: without it, a missing batch id would equal a missing
        // remembered id, and a decision would be handed out with no batch at all.
        return batchId && batchId == remembered ? rememberedDecision : std::nullopt;
    }
    QCoro::Task<void> overrideFileConfirm(QJsonObject evt, std::optional<bool> decision, bool skip) override
    {
        seen << Seen{evt.value("id").toString(), decision, skip};
        // The count is raised before the max is taken, so the first question makes the peak 1.
        maxInFlight = std::max(maxInFlight, ++inFlight);
        PendingResult<void> answer;
        answers << answer;
        // Suspends here until answer() completes this result. Only after that is inFlight lowered
        // and onAnswer run.
        co_await answer;
        --inFlight;
        if (onAnswer) {
            onAnswer(evt);
        }
    }

    // Answers the question that waits.
    void answer()
    {
        // Completes at most one result per call, taking the earliest in list order that is still
        // waiting.
        for (auto& a : answers) {
            if (!a.isCompleted()) {
                a.complete();
                return;
            }
        }
    }
};

class EventLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock's ownership moves into window.ctx. The raw pointer stays valid for as long as
        // window lives.
        auto owned = std::make_unique<testsupport::VirtualClock>();
        clock = owned.get();
        window.ctx.setClock(std::move(owned));
    }

    void push(const QString& id, RecordingModel* to = nullptr)
    {
        // to defaults to the fixture's model. The QPointer lets the loop see a destroyed target as
        // null.
        loop.pushEvent(std::make_shared<_FileDialogEvent>(QPointer<FileDialogTarget>(to ? to : &model),
                                                          FileDialogType::overwrite, QJsonObject{{"id", id}}));
    }

    void tick()
    {
        // Advancing by exactly one period fires the loop's timer once.
        clock->advance(FileDialogEventLoop::kPeriodMs);
        settle();
    }

    static void settle()
    {
        // A fixed number of processEvents passes lets chained queued calls and coroutine
        // resumptions run. It is not a wait for any condition.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Answers every question until the run ends.
    void answerAll()
    {
        // Each turn answers at most one question, then settles. spinUntil's timeout bounds the
        // loop if the run never ends.
        spinUntil([&] {
            model.answer();
            settle();
            return !loop.isRunning();
        });
    }

    testsupport::StandInWindow window;
    testsupport::VirtualClock* clock = nullptr;
    RecordingModel model;
    // Declared last so the loop is built from an already prepared context and destroyed before the
    // model and the window.
    FileDialogEventLoop loop{window.ctx};
};

} // namespace

TEST_F(EventLoop, QuestionsAreAnsweredOneAtATimeInOrderInOneRun)
{
    model.batches = {{1, 1}, {2, 1}, {3, 1}, {4, 1}};
    push("1");
    push("2");
    push("3");
    // Before onReady, a tick hands out nothing.
    tick();
    EXPECT_TRUE(model.seen.isEmpty()) << "a loop not made ready keeps its questions";

    loop.onReady();
    tick();
    // Three questions wait, yet only the first is handed out.
    ASSERT_EQ(model.seen.size(), 1);
    EXPECT_TRUE(loop.isRunning());
    EXPECT_EQ(clock->pendingCount(), 0) << "no timer ticks during a run";
    loop.onReady();
    EXPECT_EQ(clock->pendingCount(), 0) << "a reconnection starts no second timer mid-run";
    push("4");
    answerAll();
    QStringList ids;
    for (const auto& s : model.seen) {
        ids << s.id;
    }
    EXPECT_EQ(ids, (QStringList{"1", "2", "3", "4"})) << "a question arriving mid-run joins it";
    EXPECT_EQ(model.maxInFlight, 1);
    EXPECT_EQ(clock->pendingCount(), 1) << "ticking again after the run";

    loop.close();
    push("1");
    tick();
    EXPECT_EQ(model.seen.size(), 4) << "closed";
}

TEST_F(EventLoop, ADecisionHoldsForItsBatchInTheRunAndForTheRememberedBatch)
{
    // Jobs 1 and 2 share batch 1, job 3 is batch 2, and jobs 4 and 5 are batch 3, the remembered
    // one. Job "x" has no batch.
    model.batches = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}};
    // "Do this for all conflicts" with OK on the first question of batch 1.
    model.onAnswer = [&](const QJsonObject& evt) {
        if (evt.value("id").toString() == "1") {
            // Setting overrideConfirm from inside the answer imitates ticking "do this for all" on
            // that dialog.
            loop.overrideConfirm = true;
        }
    };
    model.remembered = 3;
    for (const char* id : {"1", "2", "3", "4", "x"}) {
        push(id);
    }
    loop.onReady();
    tick();
    answerAll();
    struct Want {
        std::optional<bool> decision;
        bool skip;
    };
    // Row by row: "1" is asked freely; "2", in the same batch, gets the true set by the first
    // answer; "3", in another batch, gets nothing. "4" belongs to the remembered batch but has no
    // remembered decision, so it is skipped. "x" has no batch.
    const Want want[] = {{std::nullopt, false}, {true, false}, {std::nullopt, false}, {std::nullopt, true},
                         {std::nullopt, false}};
    ASSERT_EQ(model.seen.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(model.seen[i].id.toStdString());
        EXPECT_EQ(model.seen[i].decision, want[i].decision);
        EXPECT_EQ(model.seen[i].skip, want[i].skip) << "a remembered skip is kept as no decision";
    }
    EXPECT_EQ(loop.currentBatchId, std::nullopt) << "cleared after the run";

    // Job 5 is in the remembered batch, which now has a decision, so the next run hands it true.
    model.rememberedDecision = true;
    model.onAnswer = nullptr;
    push("5");
    tick();
    answerAll();
    EXPECT_EQ(model.seen.last().decision, std::optional<bool>(true)) << "also in a later run";
}

TEST_F(EventLoop, AQuestionOfAClosedSessionIsConsumedWithoutEffect)
{
    auto gone = std::make_unique<RecordingModel>();
    push("1", gone.get());
    // The target is destroyed before the run starts. Its question must be dropped without touching
    // any model.
    gone.reset();
    model.batches = {{2, 1}};
    push("2");
    loop.onReady();
    tick();
    answerAll();
    ASSERT_EQ(model.seen.size(), 1);
    EXPECT_EQ(model.seen[0].id, "2");
}
