// What a widget that paints its own text draws, as a person reads it: a paint device that keeps
// the text runs a painter hands it, with where they start, and draws nothing else.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

#include <map>
#include <vector>

namespace testsupport {

// One text run as the painter was handed it: its start (the baseline's left end), its text and
// the font it was to be drawn in.
struct DrawnRun {
    QPointF at;
    QString text;
    QFont font;
};

class TextRecorder final : public QPaintDevice {
public:
    explicit TextRecorder(QSize size)
        : m_size(size)
        , m_engine(this)
    {
    }
    ~TextRecorder() override = default;
    QPaintEngine* paintEngine() const override { return &m_engine; }

    // The runs on one baseline joined in order of their x, one entry a baseline, top to bottom;
    // only the runs that start inside the area when one is given.
    QStringList lines(const QRect& area = {}) const
    {
        std::map<int, std::map<qreal, QString>> byBaseline;
        for (const DrawnRun& run : m_drawn) {
            byBaseline[qRound(run.at.y())][run.at.x()] += run.text;
        }
        QStringList out;
        for (const auto& [y, runs] : byBaseline) {
            QString line;
            for (const auto& [x, text] : runs) {
                if (area.isNull() || area.contains(QPoint(qRound(x), y))) {
                    line += text;
                }
            }
            if (!line.isEmpty()) {
                out << line;
            }
        }
        return out;
    }

    // Every run in the order it was drawn.
    const std::vector<DrawnRun>& runs() const { return m_drawn; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 1 << 24;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        default:
            return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        explicit Engine(TextRecorder* owner)
            : QPaintEngine(QPaintEngine::AllFeatures)
            , m_owner(owner)
        {
        }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            const QPointF at = painter()->deviceTransform().map(p);
            m_owner->m_drawn.push_back({at, item.text(), item.font()});
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        TextRecorder* m_owner;
    };

    QSize m_size;
    mutable Engine m_engine;
    std::vector<DrawnRun> m_drawn;
};

// The lines of text the widget itself draws now (a list's viewport draws its items), inside the
// area when one is given.
inline QStringList drawnLines(QWidget* widget, const QRect& area = {})
{
    TextRecorder recorder(widget->size());
    widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    return recorder.lines(area);
}

// The runs the widget itself draws now, in the order it draws them.
inline std::vector<DrawnRun> drawnRuns(QWidget* widget)
{
    TextRecorder recorder(widget->size());
    widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    return recorder.runs();
}

} // namespace testsupport
