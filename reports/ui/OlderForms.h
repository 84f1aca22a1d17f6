#pragma once
class QWidget;
class TRpt_Base_Txt_Frm;

// The older report viewers, the data browsers and the fiscal report, each
// opened by its own (hidden) item of the Report menu.
enum class OlderFormKind { Daily, Dep, Group, DepData, GroupData, PluData, Fiscal, EJ, Count };

// The menu item that opens the form ("mnuRptDaily", ...).
const char *OlderFormMenuItem(OlderFormKind kind);
// Creates the form once, docks it in the main window, refills its register
// check list and shows it; null without a main window.
TRpt_Base_Txt_Frm *ShowOlderForm(OlderFormKind kind);
// The form once created, or null.
TRpt_Base_Txt_Frm *OlderFormInstance(OlderFormKind kind);
