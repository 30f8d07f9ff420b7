// The install launch's root ("--install"): a main-kind tab host with the single tab "install",
// whose body chooses the directory and three options and hands the installation, or a start
// without installing, to the engine.
#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "common/observable.h"

class DesktopTabController;
class InstallDirectoryWarning;
class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class WindowCloseHook;
class WindowContext;

class InstallPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallPage)

public:
    explicit InstallPage(WindowContext& ctx, QWidget* parent = nullptr);
    ~InstallPage() override;
    DesktopTabController& controller() const { return *m_controller; }

private:
    WindowContext& m_ctx;
    DesktopTabController* m_controller;
};

class InstallPageBody final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallPageBody)

public:
    static constexpr int kPrinterQueryMs = 5000;

    explicit InstallPageBody(WindowContext& ctx, QWidget* parent = nullptr);
    ~InstallPageBody() override;

    // "Change Path": the chosen directory joined with the application name.
    QCoro::Task<void> selectInstallPath();
    // "Accept and Install": asks about a directory that holds files, then installs.
    QCoro::Task<void> install();

    QString path() const;
    void setPath(const QString& path);
    // The options text the engine receives: " startmenu", " desktopicon", " printer".
    QString optionsText() const;

    ObservableBool startMenuShortcuts{true};
    ObservableBool desktopIconOption{true};
    ObservableBool printerOption{false};
    ObservableBool progressShown{false};
    ObservableBool actionsEnabled{true};
    ObservableBool cancelEnabled{true};

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> loadPrinterStatus();
    void doInstall();
    QWidget* optionRow(const QString& label, ObservableBool& option, const QString& name);
    void refresh();
    void rebuildWarning();

    WindowContext& m_ctx;
    QLineEdit* m_path = nullptr;
    QVBoxLayout* m_warningHost = nullptr;
    QPointer<InstallDirectoryWarning> m_warning;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_changePath = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_install = nullptr;
    QPushButton* m_runWithout = nullptr;
    QList<QCheckBox*> m_optionBoxes;
    WindowCloseHook* m_closeHook = nullptr;
};
