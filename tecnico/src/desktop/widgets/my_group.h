// The groups tab of the peer directory: device groups and users on the left (searchable, one
// selectable), the accessible peers on the right, narrowed by the selection and the search.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "common/peer.h"

class GroupModel;
class MyGroupPeerView;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TextEditingController;
class UserModel;
class WindowContext;

// The search box's text, one per window for the window's life.
TextEditingController& searchUserController(WindowContext& ctx);

// One row of the left list: a device group or a user.
class AccessibleItemRow final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccessibleItemRow)
public:
    // `name` is what the selection compares; the row shows `label`.
    AccessibleItemRow(QString name, bool isDeviceGroup, QWidget* parent = nullptr);
    const QString& name() const { return m_name; }
    bool isDeviceGroup() const { return m_isDeviceGroup; }
    void setSelectedRow(bool selected);
    bool isSelectedRow() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    bool m_isDeviceGroup;
    bool m_selected = false;
};

class MyGroup final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyGroup)
public:
    explicit MyGroup(WindowContext& ctx, QWidget* parent = nullptr);

    // The rows of the left list, in order.
    QList<AccessibleItemRow*> rows() const;
    MyGroupPeerView* peerView() const { return m_peerView; }
    QLineEdit* searchBox() const { return m_search; }
    bool isCompact() const { return m_compact; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showState();
    QWidget* _buildLeftHeader(QWidget* parent);
    void _buildLeftList();
    AccessibleItemRow* _buildDeviceGroupItem(const QString& name, QWidget* parent);
    AccessibleItemRow* _buildUserItem(const QString& name, const QString& label, bool me, QWidget* parent);
    void _buildLandscape();
    void _buildPortrait();
    void select(const QString& name, bool isDeviceGroup);

    WindowContext& m_ctx;
    QPointer<UserModel> m_user;
    QPointer<GroupModel> m_group;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loggedOut = nullptr;
    QWidget* m_network = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_body = nullptr;
    QBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_leftPanel = nullptr;
    QScrollArea* m_listScroll = nullptr;
    QWidget* m_list = nullptr;
    QLineEdit* m_search = nullptr;
    MyGroupPeerView* m_peerView = nullptr;
    bool m_compact = false;
};
