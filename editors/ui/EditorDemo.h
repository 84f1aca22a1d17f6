#pragma once
#include <functional>

class QWidget;

// The demo-data hot key (Ctrl+Alt+F3): one dispatcher for every editor. An
// editor registers its page and its demo step once; the hot key runs the
// step of the page on show on the editing page, and nothing when the page
// on show registered none. The step itself checks that the editor's New is
// enabled.
void RegisterEditorDemo(QWidget *page, std::function<void()> demo);
// The hot key: CodeCheck off, then the demo of the page on show.
void EditorDemoData();
