/*
 * Defines the global pointer to the main window, null until something sets it.
 */
#include "comm/ui/ShellWindow.h"

TShellWindow *frmMain = nullptr;
