/*
 * Runs three viewers of received text reports from one class, with a table supplying what differs
 * between them. An upload first loads the received-file list, then hands it to QueueReceiveTasks,
 * which adds rows and tasks for the ticked registers. Showing a report lets the base class check
 * the current row's file, then converts that file and puts the resulting lines into the memo. The
 * kind fixed at construction steers these steps.
 */
#include "reports/ui/OlderViewers.h"

#include "core/Language.h"
#include "core/ui/Dialogs.h"
#include "reports/ConvertFMDb.h"
#include "reports/HexToTxt.h"
#include "reports/ui/ReceiveUpload.h"

#include <QDir>
#include <QPlainTextEdit>

namespace {

struct ViewerTraits {
    const char *objectName;
    const char *caption;
    const char *listKind;
    const char *prefix;
    TCmdType cmd;
};

// Indexed by Kind, so the rows must keep the order of that enum: Dep is 1 and gets the list
// "deprpt" and the prefix "upD".
const ViewerTraits Traits[] = {
    {"frmDailyRpt", "Daily Report", "daily", "upX", ctUpXZZRpt},
    {"frmDepRpt", "Department Report", "deprpt", "upD", ctUpStock},
    {"frmGroupRpt", "Group Report", "grouprpt", "upG", ctUpGroupRpt},
};

} // namespace

TOlderViewer::TOlderViewer(Kind kind, QWidget *parent) : TRpt_Base_Txt_Frm(parent), m_kind(kind)
{
    const ViewerTraits &t = Traits[kind];
    setObjectName(QString::fromLatin1(t.objectName));
    setWindowTitle(QString::fromLatin1(t.caption));
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    Memo1->setFont(font);
    setRecvListKind(QString::fromLatin1(t.listKind));
    QString used;
    // The design texts go in first, so they remain when ApplyLanguage finds no language loaded.
    setTxtCaptions(false, &used);
    ApplyLanguage();
}

QList<int> TOlderViewer::upload()
{
    const ViewerTraits &t = Traits[m_kind];
    FormShow(); // the list is read before rows are added to it
    return QueueReceiveTasks(this, cleQelm, fileList(),
                             {{t.cmd, QString::fromLatin1(t.prefix), QStringLiteral("RECV_FILE"), 0}});
}

QString TOlderViewer::btnShowClick()
{
    const QString path = TRpt_Base_Frm::btnShowClick();
    if (path.isEmpty())
        return path;
    if (m_kind == Group) {
        const QString shown = QDir::fromNativeSeparators(Fam_File1->fileName());
        if (shown.isEmpty())
            return path;
        Memo1->clear();
        TConvertFMDb conv;
        if (conv.Convert(shown, 1))
            Memo1->appendPlainText(conv.lines().join(QLatin1Char('\n')));
        else
            ShowError(this, conv.errorText());
        return path;
    }
    TConvert conv;
    // The memo is replaced after a successful conversion; a failed one leaves the former text
    // standing.
    if (conv.Convert(path, m_kind == Daily ? 4 : 5)) {
        Memo1->clear();
        Memo1->setPlainText(conv.lines().join(QLatin1Char('\n')));
    } else if (!conv.errorText().isEmpty()) {
        ShowError(this, conv.errorText());
    }
    return path;
}

bool TOlderViewer::btnsaveasClick()
{
    // The group report viewer has no Save As.
    return m_kind == Group ? false : TRpt_Base_Txt_Frm::btnsaveasClick();
}
