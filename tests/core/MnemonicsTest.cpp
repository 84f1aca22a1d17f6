/*
 * Checks that MakeMnemonicsUnique leaves no two controls of a window answering to the same
 * Alt+letter, and that the installed keeper does the same when a window is shown. Form builds a
 * dialog full of deliberate clashes. The first test calls the function directly and compares the
 * texts before and after, then the exact place of each marker; the second only shows the dialog
 * and waits. The order in which Form creates its controls matters, because it decides who keeps a
 * contested letter.
 */
#include "core/ui/Mnemonics.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The text without its mnemonic marker, as the operator reads it.
QString shown(QString text)
{
    // "&&" is a literal ampersand and must survive the removal of single markers, so it is parked
    // as a control character meanwhile. "&Ochrona && zapis" becomes "Ochrona && zapis".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&&"));
    return text;
}

// The dialog owns every widget through Qt's parent links. The raw pointers are for reading only
// and are valid as long as the dialog lives.
struct Form {
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    QLabel *unbuddied = nullptr;
    QPushButton *plain = nullptr;
    QPushButton *secondPage = nullptr;
    QPushButton *full = nullptr;
    QPushButton *full2 = nullptr;

    Form()
    {
        auto *layout = new QVBoxLayout(dialog.get());
        const auto button = [&](const char *name, const QString &text, QWidget *parent, QLayout *into) {
            auto *b = new QPushButton(text, parent);
            b->setObjectName(QString::fromLatin1(name));
            into->addWidget(b);
            return b;
        };
        const auto labelled = [&](const char *name, const QString &text) {
            auto *l = new QLabel(text, dialog.get());
            l->setObjectName(QString::fromLatin1(name));
            auto *e = new QLineEdit(dialog.get());
            // The buddy is what gives a label a working key: Alt+letter moves the focus to the
            // line edit. The label made without one further down is there for contrast.
            l->setBuddy(e);
            layout->addWidget(l);
            layout->addWidget(e);
            return l;
        };
        button("btnNew", QStringLiteral("&Nowy"), dialog.get(), layout);
        labelled("lblPluKey", QStringLiteral("&Nr lub nazwa PLU"));
        labelled("lbFrom", QStringLiteral("O&d"));
        labelled("lbTo", QStringLiteral("&Do"));
        auto *box = new QGroupBox(QStringLiteral("&Opcje"), dialog.get());
        box->setObjectName(QStringLiteral("gbOptions"));
        auto *boxLayout = new QVBoxLayout(box);
        auto *check = new QCheckBox(QStringLiteral("&Ochrona && zapis"), box);
        check->setObjectName(QStringLiteral("cbProtect"));
        boxLayout->addWidget(check);
        layout->addWidget(box);
        unbuddied = new QLabel(QStringLiteral("&Nagłówek"), dialog.get());
        layout->addWidget(unbuddied);
        plain = button("btnPlain", QStringLiteral("Nic"), dialog.get(), layout);
        // Two buttons with a single letter each: there is nothing to move the marker to, so only
        // one of them can keep its key.
        full = button("btnFull", QStringLiteral("&N"), dialog.get(), layout);
        full2 = button("btnFull2", QStringLiteral("&N"), dialog.get(), layout);
        auto *hidden = button("btnHidden", QStringLiteral("&Nowy"), dialog.get(), layout);
        // An explicit hide() is needed to set this button apart. While the dialog is not shown,
        // none of its children is visible.
        hidden->hide();
        auto *tabs = new QTabWidget(dialog.get());
        tabs->setObjectName(QStringLiteral("tabs"));
        auto *one = new QWidget;
        auto *two = new QWidget;
        // Both pages use the same text on purpose: only one page is seen at a time, so the two E
        // keys do not clash.
        button("btnEditOne", QStringLiteral("&Edytuj"), one, new QVBoxLayout(one));
        secondPage = button("btnEditTwo", QStringLiteral("&Edytuj"), two, new QVBoxLayout(two));
        tabs->addTab(one, QStringLiteral("&Pierwsza"));
        tabs->addTab(two, QStringLiteral("&Druga"));
        layout->addWidget(tabs);
    }
};

// Alt+letter reaches one control: clashing texts keep their words and only
// their '&' moves, earlier texts keep theirs, and pages of one stack may
// share a letter.
TEST(Mnemonics, ClashesMoveTheMarkerAndNeverTheWords)
{
    Form f;
    const QList<MnemonicClash> before = MnemonicClashes(f.dialog.get());
    // Guards the test itself: with no clash at the start, the checks below would prove nothing.
    ASSERT_FALSE(before.isEmpty());
    QStringList beforeTexts;
    const auto texts = [&] {
        QStringList out;
        for (QWidget *w : f.dialog->findChildren<QWidget *>()) {
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                out << b->text();
            else if (auto *l = qobject_cast<QLabel *>(w))
                out << l->text();
            else if (auto *g = qobject_cast<QGroupBox *>(w))
                out << g->title();
            else if (auto *t = qobject_cast<QTabWidget *>(w))
                out << t->tabText(0) << t->tabText(1);
        }
        return out;
    };
    beforeTexts = texts();

    MakeMnemonicsUnique(f.dialog.get());

    for (const MnemonicClash &c : MnemonicClashes(f.dialog.get()))
        ADD_FAILURE() << c.first.toStdString() << " / " << c.second.toStdString();
    const QStringList after = texts();
    // Texts are compared by position, which works because no widget is added or removed in
    // between. The size is checked first so that the index stays in range.
    ASSERT_EQ(after.size(), beforeTexts.size());
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_EQ(shown(after[i]).toStdString(), shown(beforeTexts[i]).toStdString());

    const auto text = [&](const char *name) {
        QWidget *w = f.dialog->findChild<QWidget *>(QString::fromLatin1(name));
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            return b->text().toStdString();
        if (auto *l = qobject_cast<QLabel *>(w))
            return l->text().toStdString();
        if (auto *g = qobject_cast<QGroupBox *>(w))
            return g->title().toStdString();
        // Matches none of the expected texts, so a misspelt object name fails the check. Tab texts
        // are not covered here and are read from the tab widget below.
        return std::string("?");
    };
    // "&N" has no other letter: "&Nowy" gives its N up and takes a free one.
    EXPECT_EQ(text("btnNew"), "No&wy");
    EXPECT_EQ(text("lblPluKey"), "N&r lub nazwa PLU");
    EXPECT_EQ(text("lbFrom"), "O&d");
    // D belongs to "O&d" before it, which leaves only the o. That in turn pushes "&Opcje" on to
    // its p, and "&Ochrona" to its c.
    EXPECT_EQ(text("lbTo"), "D&o");
    EXPECT_EQ(text("gbOptions"), "O&pcje");
    EXPECT_EQ(text("cbProtect"), "O&chrona && zapis");
    EXPECT_EQ(text("btnEditOne"), "&Edytuj");
    EXPECT_EQ(text("btnEditTwo"), "&Edytuj");
    // A label without a buddy has no key, nor has a hidden button until it is
    // shown; a text without a marker gets none; a text whose letters are all
    // held for good loses its key rather than reach another control.
    EXPECT_EQ(f.unbuddied->text().toStdString(), "&Nagłówek");
    EXPECT_EQ(text("btnHidden"), "&Nowy");
    EXPECT_EQ(f.plain->text().toStdString(), "Nic");
    EXPECT_EQ(f.full->text().toStdString(), "&N");
    EXPECT_EQ(f.full2->text().toStdString(), "N");
    auto *tabs = f.dialog->findChild<QTabWidget *>(QStringLiteral("tabs"));
    // The tabs meet every page; "&Pierwsza" met "O&pcje" first.
    EXPECT_EQ(tabs->tabText(0).toStdString(), "P&ierwsza");
    // D is held by "O&d" and r by "N&r lub nazwa PLU", so the u is the first letter left.
    EXPECT_EQ(tabs->tabText(1).toStdString(), "Dr&uga");
}

// Once installed, a window is put right as it is shown.
TEST(Mnemonics, KeeperPutsAWindowRightWhenItIsShown)
{
    InstallMnemonicKeeper();
    Form f;
    // The keeper is already installed, but it acts on showing a window and not on building one, so
    // the clashes are still there.
    ASSERT_FALSE(MnemonicClashes(f.dialog.get()).isEmpty());
    f.dialog->show();
    // The keeper may do its work after show() has returned, so events are processed until the
    // clashes are gone. The limit of five seconds turns a keeper that does nothing into a failure
    // instead of a hang.
    QDeadlineTimer deadline(5000);
    while (!MnemonicClashes(f.dialog.get()).isEmpty() && !deadline.hasExpired())
        QTest::qWait(5);
    EXPECT_TRUE(MnemonicClashes(f.dialog.get()).isEmpty());
}

} // namespace
