/*
 * Keeps the Alt+letter keys of a window apart. An application-wide event filter notes each window
 * in which something is shown, and a zero timer then runs MakeMnemonicsUnique on it. That function
 * and MnemonicClashes both start from itemsOf, which turns menu titles, tabs, buttons, group boxes
 * and buddy labels into uniform items with a text getter, a setter and their stack pages. Equal
 * letters conflict only when the pages can be seen together. The earlier item normally keeps its
 * letter and the later one moves.
 */
#include "core/ui/Mnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace {

// Index of the mnemonic character (after a single '&'), or -1.
qsizetype mnemonicIndex(const QString &text)
{
    // Stopping one short of the end means a trailing '&' marks nothing. In "A && B &Close" the
    // pair at 2 and 3 is stepped over and the result is 8, the C.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i; // a plain ampersand
            continue;
        }
        return i + 1;
    }
    return -1;
}

// The page of each stack the widget lies on, innermost first.
using Pages = std::vector<std::pair<const QStackedWidget *, int>>;

Pages pagesOf(const QWidget *w)
{
    Pages pages;
    // The climb ends at the widget's own window. Tab pages are covered as well, because a
    // QTabWidget keeps them in a QStackedWidget.
    for (const QWidget *child = w, *parent = w->parentWidget(); parent && !child->isWindow();
         child = parent, parent = parent->parentWidget()) {
        if (const auto *stack = qobject_cast<const QStackedWidget *>(parent))
            pages.emplace_back(stack, stack->indexOf(const_cast<QWidget *>(child)));
    }
    return pages;
}

// Two widgets meet unless one stack shows them on different pages.
bool meet(const Pages &a, const Pages &b)
{
    // A widget outside a stack has no entry for it and so meets the widgets on all its pages. With
    // nested stacks, one differing page is enough to keep two widgets apart.
    for (const auto &[stack, page] : a)
        for (const auto &[otherStack, otherPage] : b)
            if (stack == otherStack && page != otherPage)
                return false;
    return true;
}

// Whether the widget can be shown with its window as it stands: nothing on
// the way up is hidden, except pages a stack hides (they meet by pages).
bool inForce(const QWidget *w, const QWidget *window)
{
    // isHidden, unlike a test for visibility, is false for a child that merely waits for its
    // parent to be shown. The window itself is not tested.
    for (const QWidget *x = w; x && x != window; x = x->parentWidget()) {
        if (x->isHidden() && !qobject_cast<const QStackedWidget *>(x->parentWidget()))
            return false;
    }
    return true;
}

// One mnemonic carrier, whatever its widget class. The functions hold guarded pointers, so once
// the widget is gone the text reads as empty and a change is ignored.
struct Item {
    QString name;
    Pages pages;
    std::function<QString()> text;
    std::function<void(const QString &)> setText;
};

QString nameOf(const QObject *o)
{
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
}

// Everything of the window that carries a mnemonic, in widget order.
std::vector<Item> itemsOf(QWidget *window)
{
    std::vector<Item> items;
    const auto add = [&items](const QWidget *w, QString name, std::function<QString()> get,
                              std::function<void(const QString &)> set) {
        items.push_back(Item{std::move(name), pagesOf(w), std::move(get), std::move(set)});
    };
    // findChildren does not return the window itself, so it is put in front.
    QList<QWidget *> widgets{window};
    widgets += window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (w != window && (w->window() != window || !inForce(w, window)))
            continue; // a window of its own, or hidden
        if (auto *bar = qobject_cast<QMenuBar *>(w)) {
            for (QAction *a : bar->actions()) {
                QPointer<QAction> act(a);
                // A title with a menu is named after the menu, otherwise after its action.
                add(w, nameOf(a->menu() ? static_cast<QObject *>(a->menu()) : a),
                    [act] { return act ? act->text() : QString(); },
                    [act](const QString &t) {
                        if (act)
                            act->setText(t);
                    });
            }
        } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                QPointer<QTabBar> bar(tabs);
                // The pages are those of the bar, not of the page behind each tab, so all tabs of
                // one bar meet each other. The name is the parent's plus the index, as in
                // "pgcMain#0".
                add(w, nameOf(tabs->parentWidget() ? tabs->parentWidget() : tabs) + QLatin1Char('#') + QString::number(i),
                    [bar, i] { return bar && i < bar->count() ? bar->tabText(i) : QString(); },
                    [bar, i](const QString &t) {
                        if (bar && i < bar->count())
                            bar->setTabText(i, t);
                    });
            }
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            // Covers push, tool, radio and check buttons alike.
            QPointer<QAbstractButton> button(b);
            add(w, nameOf(b), [button] { return button ? button->text() : QString(); },
                [button](const QString &t) {
                    if (button)
                        button->setText(t);
                });
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            QPointer<QGroupBox> box(g);
            add(w, nameOf(g), [box] { return box ? box->title() : QString(); },
                [box](const QString &t) {
                    if (box)
                        box->setTitle(t);
                });
        } else if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy()) {
            // Without a buddy a label's '&' is no shortcut, so such labels are left out.
            QPointer<QLabel> label(l);
            add(w, nameOf(l), [label] { return label ? label->text() : QString(); },
                [label](const QString &t) {
                    if (label)
                        label->setText(t);
                });
        }
    }
    return items;
}

} // namespace

QChar MnemonicLetter(const QString &text)
{
    const qsizetype i = mnemonicIndex(text);
    // Upper case makes "&save" and "&Save" count as the same key.
    return i < 0 ? QChar() : text[i].toUpper();
}

QList<MnemonicClash> MnemonicClashes(QWidget *window)
{
    QList<MnemonicClash> clashes;
    if (!window)
        return clashes;
    const std::vector<Item> items = itemsOf(window);
    for (size_t i = 0; i < items.size(); ++i) {
        const QString a = items[i].text();
        const QChar letter = MnemonicLetter(a);
        if (letter.isNull())
            continue;
        // Each pair is looked at once, so three texts that share a letter and all meet give three
        // clashes.
        for (size_t j = i + 1; j < items.size(); ++j) {
            const QString b = items[j].text();
            if (MnemonicLetter(b) == letter && meet(items[i].pages, items[j].pages))
                clashes.append({letter, items[i].name + QStringLiteral(": ") + a, items[j].name + QStringLiteral(": ") + b});
        }
    }
    return clashes;
}

void MakeMnemonicsUnique(QWidget *window)
{
    if (!window)
        return;
    const std::vector<Item> items = itemsOf(window);
    // The letter settled for each item, at the same index as in items; null means it has no key.
    // Items are settled in order, and a later one is checked only against those before it.
    std::vector<QChar> letters(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const QString text = items[i].text();
        const qsizetype at = mnemonicIndex(text);
        if (at < 0)
            continue;
        const auto taken = [&](QChar c) {
            for (size_t j = 0; j < i; ++j)
                if (letters[j] == c && meet(items[j].pages, items[i].pages))
                    return true;
            return false;
        };
        const QChar own = text[at].toUpper();
        if (!taken(own)) {
            letters[i] = own;
            continue;
        }
        // The same text without its marker, then the first free letter.
        const QString plain = text.left(at - 1) + text.mid(at);
        // Gives the positions of letters and digits that may take the marker. Both halves of "&&"
        // are skipped, so an escaped ampersand is never split.
        const auto candidates = [](const QString &t) {
            QList<qsizetype> out;
            for (qsizetype k = 0; k < t.size(); ++k) {
                if (t[k] == QLatin1Char('&')) {
                    ++k; // "&&"
                    continue;
                }
                if (t[k].isLetterOrNumber())
                    out << k;
            }
            return out;
        };
        // Changes the text and the table together; later checks read the table, not the widgets.
        const auto place = [&](size_t item, const QString &t, qsizetype k) {
            items[item].setText(t.left(k) + QLatin1Char('&') + t.mid(k));
            letters[item] = t[k].toUpper();
        };
        // If S is held by an earlier text, "&Save" becomes plain "Save", S is refused again, and a
        // free A at position 1 gives "S&ave".
        for (qsizetype k : candidates(plain)) {
            if (!taken(plain[k].toUpper())) {
                place(i, plain, k);
                break;
            }
        }
        // None free: an earlier text that can move to another free letter
        // gives up one of this text's letters.
        for (qsizetype k : candidates(plain)) {
            if (!letters[i].isNull())
                break;
            const QChar c = plain[k].toUpper();
            for (size_t j = 0; j < i && letters[i].isNull(); ++j) {
                // Only a holder that can be seen together with this item stands in its way.
                if (letters[j] != c || !meet(items[j].pages, items[i].pages))
                    continue;
                // Read from the widget again, since an earlier round may have moved this marker. A
                // settled letter means there is a marker, so mark is at least 1.
                const QString other = items[j].text();
                const qsizetype mark = mnemonicIndex(other);
                const QString otherPlain = other.left(mark - 1) + other.mid(mark);
                for (qsizetype m : candidates(otherPlain)) {
                    const QChar d = otherPlain[m].toUpper();
                    // Moving to the same letter would free nothing. With "&AB" before "&A", A is
                    // refused for the first text and B accepted, giving "A&B" and "&A".
                    bool free = d != c;
                    // The moved item is compared with all settled items except itself, also those
                    // that come after it. Item i needs no test here: it takes c, and d differs
                    // from c.
                    for (size_t x = 0; x < i && free; ++x)
                        free = x == j || letters[x] != d || !meet(items[x].pages, items[j].pages);
                    if (free) {
                        place(j, otherPlain, m);
                        place(i, plain, k);
                        break;
                    }
                }
            }
        }
        // Still none: better no key than one that reaches another control.
        if (letters[i].isNull())
            items[i].setText(plain);
    }
}

namespace {

// Watches the events of the whole application and gathers the windows to be worked on; the events
// themselves are passed on unchanged.
class MnemonicKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Child widgets send Show too, so a part revealed later causes its whole window to be
        // checked again.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            QWidget *window = static_cast<QWidget *>(watched)->window();
            // A guarded pointer: a new window at a freed one's address is
            // still a window of its own.
            bool pending = false;
            for (const QPointer<QWidget> &p : m_pending)
                pending = pending || p == window;
            if (!pending)
                m_pending.append(window);
            // Once after the showing is done, so a whole form is seen with
            // all its texts.
            if (!m_scheduled) {
                m_scheduled = true;
                QTimer::singleShot(0, this, [this] {
                    // The flag and the list are both reset before the work starts. A Show event
                    // arriving during the pass then schedules a new one and does not alter the
                    // list being walked.
                    m_scheduled = false;
                    const QList<QPointer<QWidget>> windows = std::exchange(m_pending, {});
                    // A window deleted before the timer fired has become null and is skipped.
                    for (const QPointer<QWidget> &w : windows)
                        if (w)
                            MakeMnemonicsUnique(w);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QPointer<QWidget>> m_pending;
    bool m_scheduled = false;
};

} // namespace

void InstallMnemonicKeeper()
{
    static MnemonicKeeper *keeper = nullptr;
    // A second call does nothing, as a second filter would repeat the work. Without an application
    // object the pointer stays null, so a later call can still install the keeper.
    if (keeper || !qApp)
        return;
    // The application object is the parent and deletes the keeper.
    keeper = new MnemonicKeeper(qApp);
    qApp->installEventFilter(keeper);
}
