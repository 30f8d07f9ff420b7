#include "peak_memory.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ONDARO_PEAK_FROM_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ONDARO_PEAK_FROM_ALLOCATOR 1
#endif
#endif

#ifdef ONDARO_PEAK_FROM_ALLOCATOR
// The sanitizer's allocator interface; GCC ships no header for it.
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                              void (*freeHook)(const volatile void*));
}
#endif

namespace testsupport {

namespace {

#ifdef ONDARO_PEAK_FROM_ALLOCATOR

// Under AddressSanitizer the resident memory also holds every freed block in quarantine, up to
// hundreds of MiB that the program no longer holds: the peak is taken from the bytes allocated
// and not yet freed instead, counted by the allocator's hooks on every thread.
std::atomic<qint64> g_live{0};
std::atomic<qint64> g_peak{0};

void onMalloc(const volatile void*, size_t size)
{
    const qint64 now = g_live.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size);
    qint64 peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void* p)
{
    g_live.fetch_sub(qint64(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

bool startCounting()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}

#else

qint64 statusField(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // "VmHWM:	   48720 kB"
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

#endif

} // namespace

PeakMemory::PeakMemory()
{
#ifdef ONDARO_PEAK_FROM_ALLOCATOR
    m_measurable = startCounting();
    m_start = g_live.load();
    g_peak.store(m_start);
#else
    // The kernel's peak of resident memory, set back to what is resident now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    m_measurable = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    m_start = statusField("VmRSS:");
    m_measurable = m_measurable && m_start >= 0;
#endif
}

qint64 PeakMemory::growth() const
{
#ifdef ONDARO_PEAK_FROM_ALLOCATOR
    const qint64 peak = g_peak.load();
#else
    const qint64 peak = statusField("VmHWM:");
#endif
    return qMax<qint64>(0, peak - m_start);
}

} // namespace testsupport
