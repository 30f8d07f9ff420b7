// How far this process's memory rose at its peak over a stretch of a test: what a reply that
// should stop at its limit made the program hold, wherever it was held (our buffers, Qt's
// network thread, the allocator).
#pragma once

#include <QtGlobal>

namespace testsupport {

class PeakMemory final {
public:
    // Starts the stretch from the memory held now; what earlier tests of the process held does
    // not count.
    PeakMemory();

    // False when the peak cannot be measured from the start (the kernel refused to set its
    // peak back): a test then cannot judge the growth.
    bool measurable() const { return m_measurable; }

    // Bytes by which the peak rose above the memory held at the start.
    qint64 growth() const;

private:
    bool m_measurable = false;
    qint64 m_start = 0;
};

} // namespace testsupport
