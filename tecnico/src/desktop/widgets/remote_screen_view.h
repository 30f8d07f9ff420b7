// A session's remote screen inside the remote page: the image (one painted frame, or one render
// texture per display), scroll bars over it when it is larger than the view, the mouse cursor
// over it, the remote cursor drawn by this side, and the quality overlay.
#pragma once

#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <memory>

#include "models/remote_view_rules.h"

class FFI;
class ObservableBool;
class RawPointerMouseRegion;
class ImagePointerSink;

// Draws a frame or cursor image at an offset (image pixels, before scaling) and a scale: the
// exposed part only, straight from the image, without a scaled copy.
struct ImagePainter {
    const QImage* image = nullptr;
    double x = 0;
    double y = 0;
    double scale = 1;

    void paint(QPainter& painter, const QRect& exposed) const;
    // The pixels of the view every paint writes whole; empty when nothing is drawn.
    QRect covered() const;
};

// The observable choices of the page the screen reads.
struct RemoteScreenFlags {
    ObservableBool* zoomCursor = nullptr;
    ObservableBool* cursorOverImage = nullptr;
    ObservableBool* keyboardEnabled = nullptr;
    ObservableBool* remoteCursorMoved = nullptr;
};

class ImagePaint final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImagePaint)

public:
    ImagePaint(FFI& ffi, RemoteScreenFlags flags, ImagePointerSink* sink, QWidget* parent = nullptr);
    // The camera view's image: drawn at the canvas scale whatever the peer's display scale, no
    // cursor of its own, hover only (CameraRawPointerMouseRegion).
    static ImagePaint* camera(FFI& ffi, ObservableBool* cursorOverImage, QWidget* parent = nullptr);
    ~ImagePaint() override;

    // The pointer region around the drawn content; the page listens to its enter, exit and press.
    // Null for the camera view, whose region is pointerRegion().
    RawPointerMouseRegion* region() const { return m_region; }
    QWidget* pointerRegion() const { return m_pointerRegion; }
    bool isCamera() const { return m_camera; }
    QScrollBar* horizontalBar() const { return m_hbar; }
    QScrollBar* verticalBar() const { return m_vbar; }
    // The texture path is in use (texture rendering on, or every display shown).
    bool usesTextures() const;
    // The cursor last chosen for the image.
    ImageCursor imageCursor() const { return m_cursor; }
    // The display under the pointer (Linux peers showing all displays).
    double trackedDisplayScale() const { return m_trackedScale; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Content;
    ImagePaint(FFI& ffi, RemoteScreenFlags flags, ImagePointerSink* sink, bool camera, QWidget* parent);
    void trackDisplayAt(QPointF position);
    void relayout();
    void updateCursor();
    void scheduleViewStyleUpdate();
    void scrolled();

    QPointer<FFI> m_ffi;
    RemoteScreenFlags m_flags;
    const bool m_camera;
    RawPointerMouseRegion* m_region;
    QWidget* m_pointerRegion;
    Content* m_content;
    QScrollBar* m_hbar;
    QScrollBar* m_vbar;
    ImageCursor m_cursor = ImageCursor::deferred;
    bool m_remoteCursorWasMoved = false;
    double m_trackedScale = 1.0;
    // The view-style updater: the last size and pixel ratio, and one update per frame.
    std::optional<QSizeF> m_lastViewSize;
    double m_lastRatio = 0;
    bool m_updatePending = false;
};

// The remote cursor, drawn by this side while the peer's cursor is shown and has moved.
class CursorPaint final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CursorPaint)

public:
    CursorPaint(FFI& ffi, ObservableBool* zoomCursor, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<FFI> m_ffi;
    QPointer<ObservableBool> m_zoomCursor;
};

// The connection-quality figures, top right: at most this wide, as wide as it may be.
inline constexpr int kQualityMonitorWidth = 200;

class QualityMonitor final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QualityMonitor)

public:
    explicit QualityMonitor(FFI& ffi, QWidget* parent = nullptr);

    // The rows as shown: label and value.
    QList<QualityRow> shownRows() const;
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class ShrinkingLine;

    void rebuild();
    void placeRows();

    QPointer<FFI> m_ffi;
    QList<QPair<ShrinkingLine*, ShrinkingLine*>> m_rows;
};
