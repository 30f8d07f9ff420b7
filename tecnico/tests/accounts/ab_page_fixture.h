// The address-book page against the fake API server: the page in a window, its menu and
// dialogs read as a person sees them.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ab_fixture.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "desktop/widgets/address_book.h"
#include "desktop/widgets/address_book_tag.h"
#include "desktop/widgets/peer_card.h"
#include "desktop/widgets/peer_dialogs.h"
#include "desktop/widgets/peers_view.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/searchable_dropdown.h"
#include "wait_for.h"

namespace abtest {

// A row as read: its text, "---" for a divider, "[x] " or "[ ] " before a switch.
inline QString menuRowText(QWidget* row)
{
    if (qobject_cast<PopupMenuDivider*>(row)) {
        return QStringLiteral("---");
    }
    QString text;
    for (QLabel* l : row->findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) {
            text = l->text();
            break;
        }
    }
    if (auto* box = row->findChild<QCheckBox*>()) {
        return (box->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + text;
    }
    return text;
}

class AbPageTest : public AbTest {
protected:
    void SetUp() override
    {
        AbTest::SetUp();
        // The page's switches outlive a test in the engine's stores, and the model read them.
        setOption("filter-ab-by-intersection", "");
        setOption("sync-ab-tags", "");
        ab().setSortTags(false);
        ab().setFilterByIntersection(false);
    }
    void TearDown() override
    {
        closeMenus();
        delete page;
        AbTest::TearDown();
    }

    void makePage()
    {
        page = new AddressBook(w->ctx(), w->page);
        page->resize(880, 560);
        page->show();
    }

    QWidget* top() { return w->window.get(); }
    QString t(const char* key) { return translate(w->ctx(), QString::fromUtf8(key)); }

    PopupMenuRoute* openRoute()
    {
        for (PopupMenuRoute* r : top()->findChildren<PopupMenuRoute*>()) {
            if (r->isOpen()) {
                return r;
            }
        }
        return nullptr;
    }
    void closeMenus()
    {
        while (PopupMenuRoute* r = openRoute()) {
            r->pop();
        }
    }

    // Opens the panel menu with its more button; the rows once every switch has read its value.
    QList<QWidget*> openPanelMenu()
    {
        QTest::mouseClick(page->moreButton(), Qt::LeftButton, {}, QPoint(8, 8));
        if (!testsupport::spinUntil([&] { return openRoute() != nullptr; })) {
            return {};
        }
        return openRoute()->menu()->items();
    }
    QStringList rowTexts(const QList<QWidget*>& rows)
    {
        QStringList out;
        for (QWidget* r : rows) {
            out << menuRowText(r);
        }
        return out;
    }
    // Clicks the row that reads `text` (a switch by its label).
    void clickRow(const QList<QWidget*>& rows, const QString& text)
    {
        for (QWidget* r : rows) {
            QString read = menuRowText(r);
            if (read == text || read.mid(4) == text) {
                r->findChild<QPushButton*>()->click();
                return;
            }
        }
        ADD_FAILURE() << "no row " << text.toStdString();
    }

    QStringList chipNames()
    {
        QStringList out;
        if (page->tagGrid()) {
            for (AddressBookTag* chip : page->tagGrid()->chips()) {
                out << chip->name();
            }
        }
        return out;
    }
    AddressBookTag* chip(const QString& name)
    {
        for (AddressBookTag* c : page->tagGrid()->chips()) {
            if (c->name() == name) {
                return c;
            }
        }
        return nullptr;
    }
    QStringList cardIds()
    {
        QStringList out;
        for (BasePeerCard* card : page->peersView()->cards()) {
            out << card->peer().id;
        }
        return out;
    }

    // The open dialog; null when none shows.
    CustomAlertDialog* dialog()
    {
        for (auto* d : top()->findChildren<CustomAlertDialog*>()) {
            if (d->isVisible()) {
                return d;
            }
        }
        return nullptr;
    }
    CustomAlertDialog* waitDialog()
    {
        CustomAlertDialog* d = nullptr;
        testsupport::spinUntil([&] { return (d = dialog()) != nullptr; });
        return d;
    }
    QString dialogTitle(CustomAlertDialog* d)
    {
        auto* title = d ? d->findChild<QLabel*>("dialogTitleText") : nullptr;
        return title ? title->text() : QString();
    }
    QPushButton* ok(CustomAlertDialog* d) { return d->findChild<QPushButton*>("okButton"); }
    bool closed() { return testsupport::spinUntil([&] { return dialog() == nullptr; }); }

    // The bodies the fake received on that route, parsed.
    QList<QJsonValue> bodies(const char* method, const char* path)
    {
        QList<QJsonValue> out;
        for (const auto& r : fake.received(method, path)) {
            out << parsed(r.body);
        }
        return out;
    }

    // What the page started has had its turn: the engine and the fake answered a later pull
    // of the current book. Checks that something was not sent come after it.
    void settle()
    {
        QCoreApplication::processEvents();
        testsupport::waitForTask(ab().current().pullAb(true));
        QCoreApplication::processEvents();
    }

    AddressBook* page = nullptr;
};

} // namespace abtest
