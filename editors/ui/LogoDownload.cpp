/*
 * Turns a picked picture into a logo file and hands it to the download form, or shows why that was
 * not possible.
 */
#include "editors/ui/LogoDownload.h"

#include "comm/ui/DownloadForm.h"
#include "core/Language.h"
#include "core/ui/Dialogs.h"
#include "editors/LogoFile.h"

void DownloadLogo(QWidget *parent)
{
    const QString picture = Dialogs()->openFileName(parent, LangText(92003, "Logo picture"), QString(),
                                                    LangText(92004, "Pictures") + QStringLiteral(" (*.bmp *.png)"));
    if (picture.isEmpty())
        return;
    const LogoFileResult r = MakeLogoFile(picture);
    // Only Ready leaves the switch, so r.file is read only after a successful conversion. r.error
    // is shown for Unreadable alone; the other two failures have texts of their own.
    switch (r.kind) {
    case LogoFileResult::Missing:
        ShowError(parent, LangKey(QStringLiteral("L39"), QStringLiteral("The file is not exist")));
        return;
    case LogoFileResult::TooLarge:
        ShowError(parent, LangKey(QStringLiteral("L38"), QStringLiteral("The file size can't be over 4k")));
        return;
    case LogoFileResult::Unreadable:
        ShowError(parent, r.error);
        return;
    case LogoFileResult::Ready:
        break;
    }
    // The logo slot is the download form's start record.
    ShowDownload(QStringLiteral("LOGO"), r.file, QString(), QString(), 0);
}
