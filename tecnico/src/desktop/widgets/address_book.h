// The address-book tab of the peer directory: the login button or the network notice when
// there is no book to show, else the panel (book selector, tag chips, menu, rights) beside the
// current book's peer cards, filtered by the selected tags.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

#include "common/observable.h"

class AbModel;
class AddressBookPeersView;
class BaseAb;
class MoreButton;
class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class SearchableDropdown;
class TagChipGrid;
class UserModel;
class WindowContext;

class AddressBook final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddressBook)

public:
    explicit AddressBook(WindowContext& ctx, QWidget* parent = nullptr);
    ~AddressBook() override;

    AddressBookPeersView* peersView() const { return m_peers; }
    SearchableDropdown* bookSelector() const { return m_dropdown; }
    TagChipGrid* tagGrid() const { return m_tags; }
    MoreButton* moreButton() const { return m_more; }
    bool isCompact() const { return m_compact; }

private:
    void showState();
    void followBook();
    void updateErrors();
    void updateProgress();
    void _buildAbDropdown();
    QWidget* _buildTagHeader(QWidget* parent);
    void _buildTags();
    void _buildAbPermission();
    void _buildPeersViews();
    void arrange();
    void _showMenu(const QRect& anchor);
    void pickBook(const QString& name);

    WindowContext& m_ctx;
    QPointer<AbModel> m_ab;
    QPointer<UserModel> m_user;
    QPointer<BaseAb> m_book;
    QList<QMetaObject::Connection> m_bookConnections;
    // The banners' texts: the model's pull error and the current book's push error, followed.
    ObservableText m_pullError;
    ObservableText m_pushError;
    // Global; before the first press on "more" the whole window.
    std::optional<QPoint> m_menuAnchor;
    bool m_compact = false;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_loggedOut = nullptr;
    QWidget* m_network = nullptr;
    QWidget* m_column = nullptr;
    QProgressBar* m_progress = nullptr;
    QBoxLayout* m_body = nullptr;
    QFrame* m_panel = nullptr;
    SearchableDropdown* m_dropdown = nullptr;
    MoreButton* m_more = nullptr;
    QScrollArea* m_tagScroll = nullptr;
    TagChipGrid* m_tags = nullptr;
    QWidget* m_permission = nullptr;
    QHBoxLayout* m_permissionRow = nullptr;
    AddressBookPeersView* m_peers = nullptr;
};

// The Add Tag dialog of the current book.
void abAddTag(WindowContext& ctx);
// The Add ID dialog of the current book; nothing opens when the book is full.
void addIdToCurrentAb(WindowContext& ctx);
