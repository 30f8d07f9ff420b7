#pragma once

#include <QWidget>

class WindowContext;

// The "Home" tab of the main window. Until the home page exists it greets the user with the
// application's name and leads to the settings.
class DesktopHomePage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopHomePage)

public:
    explicit DesktopHomePage(WindowContext& ctx, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void retranslate();

    WindowContext& m_ctx;
    class QLabel* m_title;
    class QPushButton* m_settings;
};
