// The values that place the remote displays in a session view: the view style a scale was
// computed from, and the scroll and edge-scroll styles.
#pragma once

#include <QString>

#include <stdexcept>

// The inputs of one scale computation. Sizes compare to 1/100 pixel.
struct ViewStyle {
    QString style;
    double width = 0;
    double height = 0;
    int displayWidth = 0;
    int displayHeight = 0;

    static ViewStyle defaultViewStyle() { return {QString(), 1080.0, 720.0, 1080, 720}; }

    // "adaptive" fits the displays into the view keeping their aspect; every other style is 1.
    double scale() const;

    friend bool operator==(const ViewStyle& a, const ViewStyle& b);
};

size_t qHash(const ViewStyle& v, size_t seed = 0);

// A size times 100, rounded half away from zero.
qint64 hundredths(double size);

enum class ScrollStyle { scrollbar, scrollauto, scrolledge };

// A text that is not one of the three names; what() is the message.
class ScrollStyleError final : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "scrollbar", "scrollauto", "scrolledge".
QString scrollStyleName(ScrollStyle style);
// "ScrollStyle.scrollbar".
QString scrollStyleText(ScrollStyle style);
// Fails with "Unknown ScrollStyle string value: '<text>'".
ScrollStyle scrollStyleFromString(const QString& text);

enum class EdgeScrollState { inactive, armed, active };
// "EdgeScrollState.armed".
QString edgeScrollStateText(EdgeScrollState state);
