#include "editors/ui/EditorDemo.h"

#include "core/DataModule.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace {

struct Entry {
    QPointer<QWidget> page;
    std::function<void()> demo;
};

QList<Entry> &entries()
{
    static QList<Entry> list;
    return list;
}

} // namespace

void RegisterEditorDemo(QWidget *page, std::function<void()> demo)
{
    QList<Entry> &list = entries();
    list.removeIf([page](const Entry &e) { return !e.page || e.page == page; });
    if (page && demo)
        list.append({page, std::move(demo)});
}

void EditorDemoData()
{
    CodeCheck = false;
    // A copy: a demo step may register pages itself.
    const QList<Entry> list = entries();
    for (const Entry &e : list) {
        // A docked page that is not the one on show is hidden by the page stack.
        if (e.page && !e.page->isHidden() && e.page->parentWidget()) {
            e.demo();
            return;
        }
    }
}
