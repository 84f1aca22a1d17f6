// The parameter dialog's controls and the settings files: one binding per
// control and schema key, read and written through SettingsValues.

#include "params/ui/ParaDlg.h"

#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/ui/Dialogs.h"
#include "core/ui/RadioGroup.h"
#include "params/SettingsPatch.h"
#include "params/ui/ParaDlgBinding.h"
#include "params/ui/TicketPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace {

const QString Def = SettingsDefaultSection;
const QString Tick = SettingsTicketSection;

// For keys numbered without padding: Key("VAT", 3) gives VAT3.
QString Key(const char *prefix, int n)
{
    return QLatin1String(prefix) + QString::number(n);
}

// Writes two digits even below ten: 5 gives Flag05 and 23 gives Flag23. This keeps the flag boxes
// apart from the clerks' privilege types, whose keys are Flag1 to Flag8 in the same section.
QString Key2(const char *prefix, int mn)
{
    return QLatin1String(prefix) + QString::number(mn / 10) + QString::number(mn % 10);
}

// A rate as the "99.99" edit shows it; what it cannot show reads as 00.00.
QString RateForEdit(const QString &text)
{
    // Works in whole hundredths, so no floating-point rounding enters: 750 becomes 07.50. The mask
    // has two places before the point, so 10000 hundredths (100.00) cannot be shown and gives
    // 00.00, as do negative numbers and text that is no number.
    qint64 hundredths = 0;
    if (!ParseScaledNumber(text, 2, &hundredths) || hundredths < 0 || hundredths > 9999)
        return ZeroRateText;
    return QStringLiteral("%1.%2")
        .arg(hundredths / 100, 2, 10, QLatin1Char('0'))
        .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

// Any suffix counts: "shop" becomes shop.txt, while "shop.1" stays as it is.
QString WithTxtSuffix(const QString &file)
{
    return QFileInfo(file).suffix().isEmpty() ? file + QStringLiteral(".txt") : file;
}

} // namespace

// Stores the plain pointer and does not own the control. The kind must match the control's real
// class, because ApplyOne and ReadOne cast by it without a check.
void TParaDlg::bind(QWidget *control, int kind, const QString &section, const QString &key, unsigned types)
{
    m_bindings.push_back({control, ParaBindKind(kind), section, key, types});
}

// Fills the table that loading and saving both walk. One key may be bound twice, to different
// controls with different machine types, as Print Speed and Dark are; entryOf then lets only the
// control of the current type through. A control added to the dialog is neither loaded nor saved
// by these loops until it has a line here.
void TParaDlg::bindAll()
{
    const unsigned all = AllMachineTypes, small = SmallMachineTypes, large = LargeMachineTypes;
    const QString priv; // the privilege type on show

    // [Default]
    bind(DecRateME, bkRate, Def, QStringLiteral("-% rate"), all);
    bind(IncRateME, bkRate, Def, QStringLiteral("+% rate"), all);
    bind(PrnSpeedSE, bkSpin, Def, QStringLiteral("Print Speed"), small);
    bind(RzMaskEdit[6], bkIntEdit, Def, QStringLiteral("Print Speed"), large);
    bind(cb_scale, bkItem, Def, QStringLiteral("Scaletype"), small);
    bind(RzMaskEdit[7], bkIntEdit, Def, QStringLiteral("ScaleType"), large);
    // An empty choice is saved as -1, which applyValues reads back as no tax-free rate.
    bind(cbb1, bkItem, Def, QStringLiteral("Free Tax"), all);
    // Bound so that a save writes the chosen type; applyValues passes over it when loading.
    bind(RadioGroup1, bkRadio, Def, QStringLiteral("Privilege Type"), all);
    bind(se_dark, bkSpin, Def, QStringLiteral("Dark"), small);
    bind(RzMaskEdit[5], bkIntEdit, Def, QStringLiteral("Dark"), large);
    // The key counts from 1 and the combo from 0: a stored 3 selects item 2, and item 2 is saved
    // as 3.
    bind(cbb_Group100Time, bkItemPlusOne, Def, QStringLiteral("GROUP 100 TIME"), all);
    // Both arrays have gaps, and a null control must not enter the table, as the loops over it use
    // the pointer unchecked.
    for (int mn = 0; mn < 40; ++mn) {
        if (Flags[mn])
            bind(Flags[mn], bkCheck, Def, Key2("Flag", mn), small);
        if (cmb[mn])
            bind(cmb[mn], bkYesNo, Def, Key2("Parameter", mn), large);
    }
    for (int n = 1; n <= 8; ++n) {
        bind(ClerkNameEd[n], bkTrimmedText, Def, Key("ClerkName", n), all);
        bind(ClerkPWDEd[n], bkTrimmedText, Def, Key("ClerkPWD", n), all);
        // Item n of the combo is privilege type n, so the combos must list the names in type
        // order; fillClerkCombos sees to that.
        bind(ClerkCbb[n], bkItem, Def, Key("Flag", n), all);
    }
    for (int n = 1; n <= 5; ++n) {
        bind(head[n], bkText, Def, Key("Header", n), small);
        bind(ck_bold[n], bkCheck, Def, Key("HeadBold", n), small);
    }
    for (int n = 1; n <= 2; ++n) {
        bind(TailEd[n], bkText, Def, Key("Tail", n), all);
        bind(ck_fbold[n], bkCheck, Def, Key("TailBold", n), all);
    }
    for (int n = 1; n <= 3; ++n)
        bind(L[n], bkText, Def, Key("L", n), large);
    bind(edtPostalCode, bkText, Def, QStringLiteral("PostalCode"), large);
    bind(City, bkText, Def, QStringLiteral("City"), large);
    bind(Street1, bkText, Def, QStringLiteral("Street1"), large);
    bind(Street2, bkText, Def, QStringLiteral("Street2"), large);
    bind(BuildingNo, bkText, Def, QStringLiteral("BuildingNo"), large);
    bind(PlaceNo, bkText, Def, QStringLiteral("PlaceNo"), large);
    bind(PostalOffice, bkText, Def, QStringLiteral("PostalOffice"), large);
    for (int n = 1; n <= 4; ++n)
        bind(edt_AdvertMsg[n], bkText, Def, Key("AdVer", n), large);
    bind(RzMaskEdit[2], bkText, Def, QStringLiteral("MaxRecAmount"), large);
    bind(RzMaskEdit[1], bkIntEdit, Def, QStringLiteral("EcrNOInShop"), large);
    bind(RzMaskEdit[3], bkIntEdit, Def, QStringLiteral("AclostSleepMin"), large);
    bind(RzMaskEdit[4], bkIntEdit, Def, QStringLiteral("AcSleepMin"), large);
    for (int n = 1; n <= 10; ++n)
        bind(BCodeSE[n], bkSpin, Def, Key("BCode", n), all);
    for (int n = 1; n <= 9; ++n)
        bind(VATME[n], bkRate, Def, Key("VAT", n), all);
    for (int n = 1; n <= 6; ++n) {
        bind(edFc[n], bkText, Def, Key("cyName", n), all);
        bind(edFr[n], bkText, Def, Key("Rate", n), all);
        bind(edFd[n], bkText, Def, Key("Decimal", n), all);
        bind(chkbP[n], bkCheck, Def, Key("sub", n), all);
    }

    // [Ticket mode]: the mode switch; the ticket pages bind the rest.
    bind(RangeType4, bkRadioFlag, Tick, QStringLiteral("IsTicketMode"), all);

    // [PrivilegeType]t of Privilegeconfig.ini
    bind(edtPrivilegeName, bkText, priv, QStringLiteral("Privilege Name"), all);
    bind(RzMaskEdtmPRate, bkRate, priv, QStringLiteral("-% rate"), all);
    bind(RzMaskedtpPRate, bkRate, priv, QStringLiteral("+% rate"), all);
    bind(edtmaxAddAmt, bkText, priv, QStringLiteral("MAXIMAL SURCHARGE"), all);
    bind(edtmaxSukAmt, bkText, priv, QStringLiteral("MAXIMAL DISCOUNT"), all);
    // The index splits into row and column by eight: 19 gives PRIVILEGE23, since 19 / 8 is 2 and
    // 19 % 8 is 3.
    for (int kn = 0; kn < 64; ++kn)
        bind(PRIVILEGE[kn], bkCheck, priv, QStringLiteral("PRIVILEGE%1%2").arg(kn / 8).arg(kn % 8), all);
}

// Finds the schema entry behind a binding, or -1 when the control has no place on the current
// machine type; callers skip such a binding. privilegeType matters only for bindings with an empty
// section, so callers that leave those out pass 0.
int TParaDlg::entryOf(const Binding &b, int privilegeType) const
{
    const int type = machineType();
    // Bit n of the mask stands for machine type n. A mask of 0xE0 covers types 5 to 7: shifted
    // right by 6 it leaves 3, whose lowest bit is set, while shifted by 4 it leaves 14 and the
    // type is refused.
    if (!((b.types >> type) & 1u))
        return -1;
    if (b.privilege())
        return FindSettingsSchemaEntry(SettingsFileKind::Privilege, PrivilegeSectionName(privilegeType), b.key, type);
    return FindSettingsSchemaEntry(SettingsFileKind::Config, b.section, b.key, type);
}

namespace {

// Puts one stored value into its control. Nothing is reported here: a number that cannot be used
// leaves a combo, spin box or radio group as it was. ReadOne is the reverse and must be kept in
// step for each kind.
void ApplyOne(const TParaDlg::Binding &b, const QString &value)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    switch (b.kind) {
    case bkText:
        static_cast<QLineEdit *>(b.control)->setText(value);
        break;
    case bkTrimmedText:
    case bkIntEdit:
        // An integer edit takes even text that is no number, so the operator sees it; collect
        // refuses it at the next save.
        static_cast<QLineEdit *>(b.control)->setText(value.trimmed());
        break;
    case bkRate:
        static_cast<QLineEdit *>(b.control)->setText(RateForEdit(value));
        break;
    case bkCheck:
        // Only an exact "1" ticks the box. An empty value, "0" or " 1" clears it, as the value is
        // not trimmed here.
        static_cast<QCheckBox *>(b.control)->setChecked(value == QLatin1String("1"));
        break;
    case bkYesNo:
        // Yes is item 0, so the index runs opposite to the stored value: "1" selects item 0 and
        // everything else item 1.
        static_cast<QComboBox *>(b.control)->setCurrentIndex(value == QLatin1String("1") ? 0 : 1);
        break;
    case bkItem:
    case bkItemPlusOne: {
        auto *combo = static_cast<QComboBox *>(b.control);
        const int item = b.kind == bkItem ? n : n - 1;
        // An item out of range leaves the combo as it was.
        if (ok && item >= 0 && item < combo->count())
            combo->setCurrentIndex(item);
        break;
    }
    case bkSpin:
        if (ok)
            static_cast<QSpinBox *>(b.control)->setValue(n);
        break;
    case bkRadio: {
        auto *group = static_cast<TRadioGroup *>(b.control);
        if (ok && n >= 0 && n < group->count())
            group->setItemIndex(n);
        break;
    }
    case bkRadioFlag:
        static_cast<TRadioGroup *>(b.control)->setItemIndex(value == QLatin1String("1") ? 1 : 0);
        break;
    }
}

// The control's value as the key holds it; false when an integer edit
// holds no number.
bool ReadOne(const TParaDlg::Binding &b, QString *value)
{
    switch (b.kind) {
    case bkText:
    case bkTrimmedText:
        *value = static_cast<QLineEdit *>(b.control)->text();
        return true;
    case bkRate:
        // Blank places are zeros, so the rate is always a number.
        *value = static_cast<QLineEdit *>(b.control)->displayText().replace(QLatin1Char('_'), QLatin1Char('0'));
        return true;
    case bkIntEdit: {
        // Goes through a number, so 007 is stored as 7. When the text is no number it is handed
        // back unchanged for the message in collect to quote.
        const QString text = static_cast<QLineEdit *>(b.control)->text().trimmed();
        bool ok = false;
        *value = QString::number(text.toInt(&ok));
        if (!ok)
            *value = text;
        return ok;
    }
    case bkCheck:
        *value = static_cast<QCheckBox *>(b.control)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    case bkYesNo:
        *value = static_cast<QComboBox *>(b.control)->currentIndex() == 0 ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    case bkItem:
        *value = QString::number(static_cast<QComboBox *>(b.control)->currentIndex());
        return true;
    case bkItemPlusOne:
        *value = QString::number(static_cast<QComboBox *>(b.control)->currentIndex() + 1);
        return true;
    case bkSpin:
        *value = QString::number(static_cast<QSpinBox *>(b.control)->value());
        return true;
    case bkRadio:
        *value = QString::number(static_cast<TRadioGroup *>(b.control)->itemIndex());
        return true;
    case bkRadioFlag:
        *value = static_cast<TRadioGroup *>(b.control)->itemIndex() == 1 ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    }
    return false;
}

// The caption the operator knows the control by.
QString ControlName(const TParaDlg::Binding &b)
{
    const auto labels = b.control->parentWidget()
                            ? b.control->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)
                            : QList<QLabel *>();
    for (const QLabel *label : labels)
        if (label->buddy() == b.control)
            return label->text().remove(QLatin1Char('&'));
    return b.key;
}

} // namespace

// Loads the config part into the controls; privilege values go through applyPrivilegeValues
// instead. The order is fixed: texts and bold boxes before the line limits, rates before the
// tax-free choice, and the mode switch before the ticket pages.
void TParaDlg::applyValues(const SettingsValues &values)
{
    // Lines get their full width first: a line that was enlarged before must
    // not cut the new text.
    for (QLineEdit *e : {head[1], head[2], head[3], head[4], head[5], TailEd[1], TailEd[2]})
        e->setMaxLength(32767);
    for (const Binding &b : m_bindings) {
        // The tax-free rate follows the rates; the privilege type is only written.
        if (b.privilege() || b.control == cbb1 || b.control == RadioGroup1)
            continue;
        const int entry = entryOf(b, 0);
        if (entry >= 0)
            ApplyOne(b, values.value(entry));
    }
    // Brings back the limits lifted above, now that the texts and the bold boxes hold the loaded
    // values.
    setHeaderLineWidth(HeaderLineWidth);

    // "Free Tax" -1: no rate is tax-free.
    bool ok = false;
    const int freeTax =
        values.value(SettingsFileKind::Config, SettingsDefaultSection, QStringLiteral("Free Tax")).trimmed().toInt(&ok);
    {
        // Signals are blocked so that cbb1Change runs just once, by the call below. That call is
        // needed even when the index stays the same, because the loop has just written the stored
        // rate into the edit that must show 99.99.
        const QSignalBlocker block(cbb1);
        cbb1->setCurrentIndex(ok && freeTax >= 0 && freeTax < cbb1->count() ? freeTax : -1);
    }
    cbb1Change();

    pages->loadSettings(values);
    const bool ticket = RangeType4->itemIndex() == 1;
    pages->setTicketMode(ticket);
    setTicketNavigation(ticket);
    // A settings file of the other mode switches the program's mode as the
    // operator's click would, not the pages alone.
    if (ticket != IsTicketMode)
        RangeType4Click(RangeType4->itemIndex());
}

// The controls show one type at a time; type picks the [PrivilegeType] section they are filled
// from.
void TParaDlg::applyPrivilegeValues(const SettingsValues &values, int type)
{
    for (const Binding &b : m_bindings) {
        if (!b.privilege())
            continue;
        const int entry = entryOf(b, type);
        if (entry >= 0)
            ApplyOne(b, values.value(entry));
    }
}

void TParaDlg::takePrivilegeNames(const SettingsValues &values)
{
    // Only types 3 to 7 take their names from the file, and an empty name keeps the one already
    // listed. m_privilegeNames must hold eight entries beforehand, as the list is written by index
    // and does not grow.
    for (int t = 3; t < 8; ++t) {
        const QString name =
            values.value(SettingsFileKind::Privilege, PrivilegeSectionName(t), QStringLiteral("Privilege Name"));
        if (!name.isEmpty())
            m_privilegeNames[t] = name;
    }
}

// Rebuilds the lists after a name may have changed, then selects from config again, because
// clearing a combo loses its choice. Blocked signals keep the refill from passing for an
// operator's choice, which clerkPrivilegeChange would save.
void TParaDlg::fillClerkCombos(const SettingsValues &config)
{
    for (int n = 1; n <= 8; ++n) {
        QComboBox *combo = ClerkCbb[n];
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(m_privilegeNames);
        bool ok = false;
        const int item = config.value(SettingsFileKind::Config, SettingsDefaultSection, Key("Flag", n)).toInt(&ok);
        // The -1 is set explicitly because a combo filled from empty selects its first item by
        // itself, which would show a clerk with an unusable value as type 0.
        combo->setCurrentIndex(ok && item >= 0 && item < combo->count() ? item : -1);
    }
}

// The filter chooses which controls are read. It stops at the first edit that holds no number, so
// values may then be half filled and the caller must drop it without saving.
bool TParaDlg::collect(SettingsValues &values, const std::function<bool(const Binding &)> &which, int privilegeType)
{
    for (const Binding &b : m_bindings) {
        if (!which(b))
            continue;
        // Looked up before the control is read, so an edit that belongs to other machine types
        // cannot hold up the save.
        const int entry = entryOf(b, privilegeType);
        if (entry < 0)
            continue;
        QString value;
        if (!ReadOne(b, &value)) {
            ShowError(this, FormatText(LangText(90450, "\"%s\" is not a whole number (%s). Nothing was saved."),
                                       {value, ControlName(b)}));
            b.control->setFocus();
            return false;
        }
        values.set(entry, value);
    }
    return true;
}

// Writes only the entries the key filter admits. Callers that collected just some controls depend
// on it, since the other entries of values do not come from the dialog.
bool TParaDlg::saveValues(const SettingsValues &values, const QString &configPath, const QString &privilegePath,
                          const std::function<bool(const SettingsSchemaEntry &)> &keys)
{
    QString error;
    if (SaveSettingsValuesWhere(values, configPath, privilegePath, keys, &error))
        return true;
    ShowError(this, FormatText(LangText(90452, "The settings could not be saved: %s"), {error}));
    return false;
}

bool TParaDlg::LoadSettings(const QString &fileName)
{
    applyValues(LoadSettingsValues(machineType(), fileName, QString()));
    // applyValues does not move the radio group, so the shown type is taken from the group's
    // present item. With no item chosen the previous number stays.
    if (RadioGroup1->itemIndex() >= 0)
        m_shownPrivilegeType = RadioGroup1->itemIndex();
    return true;
}

// Reads all controls before it writes, so one bad number leaves the file as it was. The ticket
// pages add their own values after the bound controls, and only config entries are written;
// privileges need SaveSettingsSection.
bool TParaDlg::SaveSettings(const QString &fileName)
{
    SettingsValues values;
    values.setMachineType(machineType());
    if (!collect(
            values, [](const Binding &b) { return !b.privilege(); }, 0))
        return false;
    pages->saveSettings(values);
    return saveValues(values, fileName, QString(),
                      [](const SettingsSchemaEntry &e) { return e.file == SettingsFileKind::Config; });
}

bool TParaDlg::SaveSettingsSection(const QString &fileName, int section)
{
    if (section == 8)
        return SaveSettings(fileName);
    SettingsValues values;
    values.setMachineType(machineType());
    if (section == 9) {
        const auto clerks = [this](const Binding &b) {
            // The search starts at slot 1 because slot 0 of the array is unused and null.
            return std::find(ClerkCbb.begin() + 1, ClerkCbb.end(), b.control) != ClerkCbb.end();
        };
        // A save of the clerks' types alone: edits pending on other pages stay unsaved, and a bad
        // number there cannot stop it.
        return collect(values, clerks, 0) && saveValues(values, fileName, QString(), [](const SettingsSchemaEntry &e) {
                   return e.field == SettingsField::ClerkPrivilegeTypes;
               });
    }
    if (section < 0 || section > 7)
        return false;
    // The privilege controls hold the type on show, so section must be that type; any other number
    // would store these values under the wrong type.
    if (!collect(
            values, [](const Binding &b) { return b.privilege(); }, section))
        return false;
    const QString sectionName = PrivilegeSectionName(section);
    if (!saveValues(values, QString(), fileName, [&](const SettingsSchemaEntry &e) {
            // Limits the write to the one type. The other seven share the same keys under
            // different section names and were not collected.
            return e.file == SettingsFileKind::Privilege && e.section == sectionName;
        }))
        return false;
    // Changed only after the file is written, so a failed save leaves the listed name alone. The
    // combos show the new name after the next fillClerkCombos.
    m_privilegeNames[section] = edtPrivilegeName->text();
    return true;
}

// Names come first, because the clerk combos are filled from them. The clerks' choices are always
// read from the program's own config.ini, whatever privilege file is given.
void TParaDlg::LoadPrivileges(const QString &fileName, int type)
{
    const SettingsValues values = LoadSettingsValues(machineType(), QString(), fileName);
    takePrivilegeNames(values);
    fillClerkCombos(LoadSettingsValues(machineType(), ConfigIniPath(), QString()));
    applyPrivilegeValues(values, type);
}

// Leaves values untouched when the file cannot be read or has the wrong size. After a failed
// import its content must not be used, and both callers drop it.
bool TParaDlg::decodeSettingsBlock(const QString &fileName, SettingsValues *values)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        ShowError(this, FormatText(LangText(90453, "The file %s cannot be read: %s"), {fileName, f.errorString()}));
        return false;
    }
    // One byte more than a block tells a longer file.
    const QByteArray block = f.read(SettingsBlockSize + 1);
    // The read stops at 4097 bytes, so a 10000-byte file fails here as well; the message takes the
    // real length from f.size().
    if (block.size() != SettingsBlockSize) {
        ShowError(this, FormatText(LangText(90451, "The settings file %s holds %d bytes instead of 4096. Nothing "
                                                   "was imported."),
                                   {fileName, QString::number(f.size())}));
        return false;
    }
    // Keys the block does not hold keep what the files have.
    *values = LoadSettingsValues(machineType(), ConfigIniPath(), PrivilegeIniPath());
    QString error;
    if (!ImportSettingsBlock(block, machineType(), values, &error)) {
        ShowError(this, error);
        return false;
    }
    return true;
}

// Files first, controls second: a failed decode or save leaves the dialog as it was. After a good
// save the controls are filled from the files again, so unsaved edits give way to the register's
// values.
bool TParaDlg::WMSettingsFile(const QString &fileName)
{
    SettingsValues values;
    if (!decodeSettingsBlock(fileName, &values))
        return false;
    if (!saveValues(values, ConfigIniPath(), PrivilegeIniPath(), {}))
        return false;
    // Runs before LoadSettings so that the clerk combos already list the new names when the
    // settings select items in them; an item beyond the list would be ignored.
    LoadPrivileges(PrivilegeIniPath(), m_shownPrivilegeType);
    LoadSettings(ConfigIniPath());
    return true;
}

bool TParaDlg::openSettingsBlock(const QString &fileName)
{
    SettingsValues values;
    if (!decodeSettingsBlock(fileName, &values))
        return false;
    // Into the controls only; the files change when the operator saves.
    takePrivilegeNames(values);
    // The combos need their items before applyValues selects one. The values come from the block
    // just decoded, not from config.ini as in LoadPrivileges.
    fillClerkCombos(values);
    applyValues(values);
    applyPrivilegeValues(values, m_shownPrivilegeType);
    return true;
}

void TParaDlg::Button1Click()
{
    QString file = Dialogs()->openFileName(this, LangCaption(10109, QStringLiteral("OPEN")), SysInfo.AppPath,
                                           QStringLiteral("Text files(*.txt);;Hex Files(*.hex)"));
    if (file.isEmpty())
        return;
    // A name typed without a suffix gets .txt only if no file of that exact name exists, so an
    // existing file without a suffix can still be opened.
    if (!QFileInfo::exists(file))
        file = WithTxtSuffix(file);
    // The suffix alone decides, in any letter case: .hex is read as a 4096-byte block, every other
    // file as settings text.
    if (QFileInfo(file).suffix().compare(QLatin1String("hex"), Qt::CaseInsensitive) == 0)
        openSettingsBlock(file);
    else
        LoadSettings(file);
}

void TParaDlg::btnSaveClick()
{
    const QString file = Dialogs()->saveFileName(this, LangCaption(10110, QStringLiteral("Save")), SysInfo.AppPath,
                                                 QStringLiteral("Text files(*.txt)"));
    if (file.isEmpty())
        return;
    // Section 8 is the whole config part, including the ticket pages. The privilege types are not
    // in this file; they stay in Privilegeconfig.ini.
    SaveSettingsSection(WithTxtSuffix(file), 8);
}
