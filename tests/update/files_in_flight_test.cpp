// The files of a pass in flight: never more than four at once, each file once,
// and a failure or an exception stops what has not started.
#include "update/FilesInFlight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <thread>

namespace {

// Each file waits a little, so that those started together overlap; the
// fault says which index fails or throws.
class CountingTask {
public:
    enum Fault { kNone, kFails, kThrows };
    explicit CountingTask(size_t nFaultAt = static_cast<size_t>(-1), Fault fault = kNone)
        : m_nFaultAt(nFaultAt), m_fault(fault)
    {
    }

    static bool Work(void* pContext, size_t nIndex) { return static_cast<CountingTask*>(pContext)->Run(nIndex); }

    bool Run(size_t nIndex)
    {
        int nNow = ++m_nRunning;
        int nPeak = m_nPeak.load();
        while (nNow > nPeak && !m_nPeak.compare_exchange_weak(nPeak, nNow)) {
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_started.insert(nIndex);
            m_nStarts++;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --m_nRunning;
        if (nIndex == m_nFaultAt && m_fault == kThrows)
            throw std::bad_alloc();
        return !(nIndex == m_nFaultAt && m_fault == kFails);
    }

    size_t m_nFaultAt;
    Fault m_fault;
    std::atomic<int> m_nRunning{0};
    std::atomic<int> m_nPeak{0};
    std::mutex m_mutex;
    std::set<size_t> m_started;
    size_t m_nStarts = 0;
};

TEST(FilesInFlight, RunsEveryFileOnceWithFourAtMostAtOnce)
{
    CountingTask task;
    CTransferProgress progress;
    EXPECT_TRUE(RunFilesInFlight(13, CountingTask::Work, &task, progress));
    EXPECT_EQ(13u, task.m_started.size());
    EXPECT_EQ(13u, task.m_nStarts);
    EXPECT_EQ(kFilesInFlight, task.m_nPeak.load());
    EXPECT_FALSE(progress.Stopped());
}

TEST(FilesInFlight, FewerFilesThanThreadsAndNone)
{
    CountingTask one;
    CTransferProgress progress;
    EXPECT_TRUE(RunFilesInFlight(1, CountingTask::Work, &one, progress));
    EXPECT_EQ(1u, one.m_nStarts);
    CountingTask none;
    EXPECT_TRUE(RunFilesInFlight(0, CountingTask::Work, &none, progress));
    EXPECT_EQ(0u, none.m_nStarts);
}

// The first file fails at once while the others are only starting: the pass
// fails, the word to stop is given, and the files behind them never start.
TEST(FilesInFlight, AFailureStopsThePassAndStartsNoMoreFiles)
{
    CountingTask task(0, CountingTask::kFails);
    CTransferProgress progress;
    EXPECT_FALSE(RunFilesInFlight(40, CountingTask::Work, &task, progress));
    EXPECT_TRUE(progress.Stopped());
    EXPECT_LE(task.m_nStarts, static_cast<size_t>(2 * kFilesInFlight));
    EXPECT_EQ(0, task.m_nRunning.load());
}

TEST(FilesInFlight, AnExceptionIsRaisedOnTheCallerOnceAllHaveEnded)
{
    CountingTask task(2, CountingTask::kThrows);
    CTransferProgress progress;
    EXPECT_THROW(RunFilesInFlight(40, CountingTask::Work, &task, progress), CMemoryException*);
    EXPECT_TRUE(progress.Stopped());
    EXPECT_EQ(0, task.m_nRunning.load());
    EXPECT_LE(task.m_nStarts, static_cast<size_t>(3 * kFilesInFlight));
}

}  // namespace
