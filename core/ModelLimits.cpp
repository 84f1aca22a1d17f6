/*
 * Holds the limits and names that depend on the register model. A machine type picks a row of
 * kLimits, and the Apply functions pass it to store(), each with its own choice of fields, so the
 * shared limits can change in stages; a type out of range changes none. Separately,
 * InitModelTable() fills the table of models, in which CurrentModel is the selected slot. Table
 * slots, list items and machine types are three different numberings, so an index from one must
 * not be used in another without conversion.
 */
#include "core/ModelLimits.h"

#include "core/Language.h"
#include "core/SysInfo.h"

// These start values are repeated in kInitial and ResetLimits(); change them together, or a reset
// no longer restores the start state.
std::atomic<int> MaxPluCount{3000};
std::atomic<int> MaxExtraBarcodes{0};
std::atomic<int> MaxDepCount{8};
std::atomic<int> HeaderLineWidth{20};
std::atomic<int> TailLineWidth{20};
std::atomic<int> AdditionalInfoLines{8};
std::atomic<int> ReportLineWidth{40};
std::atomic<int> PrintColumnCount{3};
std::atomic<int> PluRecsPerPacket{0};
std::atomic<int> MaxTaxIndex{9};
std::atomic<int> HotkeyCount{10};
std::atomic<int> PluNameLength{18};
std::atomic<int> DepNameLength{18};

TECRInfo ModelTable[ModelTableSize];
int CurrentModel = -1;
QString CurrentModelName;

namespace {

constexpr MachineLimits kInitial{3000, 0, 8, 20, 20, 8, 40, 3, 0, 9};

// The row number is the machine type, as in kStatusNames, so both must keep the same order.
constexpr MachineLimits kLimits[MachineTypeCount] = {
    //  plu  extra dep hdr tail info rep col pkt tax
    {3000, 10, 99, 20, 20, 8, 20, 3, 3, 9}, // 0
    {3000, 10, 99, 40, 40, 4, 40, 3, 3, 9}, // 1
    {9999, 100, 99, 40, 40, 4, 40, 2, 2, 9}, // 2
    {3000, 10, 99, 40, 40, 4, 40, 3, 3, 9}, // 3
    {3000, 10, 99, 40, 40, 4, 40, 3, 3, 9}, // 4
    {3000, 10, 99, 42, 42, 4, 42, 3, 2, 7}, // 5
    {3000, 10, 99, 42, 42, 4, 42, 3, 2, 7}, // 6
    {3000, 10, 99, 42, 42, 4, 42, 3, 2, 7}, // 7
};

const char *const kStatusNames[MachineTypeCount] = {
    "Tavix Vyx",      "TAVIX Tarsk",    "TAVIX Tarsk Prime", "TAVIX Vyx E",
    "TAVIX Tarsk 2018", "TAVIX VYX ON_2", "TAVIX TARSK ON",  "TAVIX VYX ON",
};

// The index is the list item, the value its machine type. Type 3 is item 2, while types 1, 2 and 4
// have no item and MachineTypeToModelItem() gives -1 for them. ModelItemText() must follow the
// same order.
constexpr int kItemToType[ModelListItemCount] = {0, 5, 3, 6, 7};

// Ordered by table slot: slot 5 is "TAVIX VYX ON", whereas machine type 5 is "TAVIX VYX ON_2".
const char *const kModelNames[7] = {
    "Tavix Vyx", "TAVIX Tarsk", "TAVIX Tarsk Prime", "TAVIX Vyx EJ",
    "TAVIX Tarsk 2018", "TAVIX VYX ON", "TAVIX TARSK ON",
};

// The maker's further models; the last number names the variant suffix
// (numbered texts 16301..16304), 0 for none.
struct FurtherModel {
    const char *code;
    const char *name;
    int suffixText;
};
const FurtherModel kFurther[28] = {
    {"TVX-07", "TAVIX Vyx Mini", 0},      {"TVX-08", "TAVIX Vyx Mini", 16301},
    {"TVX-09", "TAVIX Vyx Mini", 16302},  {"TVX-10", "TAVIX Vyx Lite", 0},
    {"TVX-11", "TAVIX Vyx Lite", 16303},  {"TVX-12", "TAVIX Vyx Lite", 16304},
    {"TVX-13", "TAVIX Tarsk Mini", 0},    {"TVX-14", "TAVIX Tarsk Mini", 16301},
    {"TVX-15", "TAVIX Tarsk Mini", 16302}, {"TVX-16", "TAVIX Tarsk Lite", 0},
    {"TVX-17", "TAVIX Tarsk Lite", 16303}, {"TVX-18", "TAVIX Tarsk Lite", 16304},
    {"TVX-19", "TAVIX Vyx Pro", 0},       {"TVX-20", "TAVIX Vyx Pro", 16301},
    {"TVX-21", "TAVIX Vyx Pro", 16302},   {"TVX-22", "TAVIX Tarsk Pro", 0},
    {"TVX-23", "TAVIX Tarsk Pro", 16303}, {"TVX-24", "TAVIX Tarsk Pro", 16304},
    {"TVX-25", "TAVIX Kasa S", 0},        {"TVX-26", "TAVIX Kasa S", 16301},
    {"TVX-27", "TAVIX Kasa M", 0},        {"TVX-28", "TAVIX Kasa M", 16302},
    {"TVX-29", "TAVIX Kasa L", 0},        {"TVX-30", "TAVIX Kasa L", 16303},
    {"TVX-31", "TAVIX Kasa XL", 0},       {"TVX-32", "TAVIX Kasa XL", 16304},
    {"TVX-33", "TAVIX Waga", 0},          {"TVX-34", "TAVIX Waga", 16301},
};

const char *const kTypeCodeName = "TAVIX-ECR";

// Writes only the limits whose flag is true; the others keep their value. The flags follow the
// column order of kLimits.
void store(const MachineLimits &l, bool plu, bool extra, bool dep, bool hdr, bool tail, bool info,
           bool rep, bool col, bool pkt, bool tax)
{
    if (plu) MaxPluCount = l.maxPluCount;
    if (extra) MaxExtraBarcodes = l.maxExtraBarcodes;
    if (dep) MaxDepCount = l.maxDepCount;
    if (hdr) HeaderLineWidth = l.headerLineWidth;
    if (tail) TailLineWidth = l.tailLineWidth;
    if (info) AdditionalInfoLines = l.additionalInfoLines;
    if (rep) ReportLineWidth = l.reportLineWidth;
    if (col) PrintColumnCount = l.printColumnCount;
    if (pkt) PluRecsPerPacket = l.pluRecsPerPacket;
    if (tax) MaxTaxIndex = l.maxTaxIndex;
}

} // namespace

bool LimitsFor(int machineType, MachineLimits *out)
{
    if (machineType < 0 || machineType >= MachineTypeCount)
        return false;
    *out = kLimits[machineType];
    return true;
}

void ResetLimits()
{
    store(kInitial, true, true, true, true, true, true, true, true, true, true);
    // These three are not part of MachineLimits, so store() cannot reset them, and the Apply
    // functions leave them alone.
    HotkeyCount = 10;
    PluNameLength = 18;
    DepNameLength = 18;
}

// Leaves the department, header, tail, info line and tax limits alone. After ResetLimits(), type 5
// thus keeps MaxTaxIndex 9 until ApplyLoginLimits() or ApplyAllLimits() sets it to 7.
void ApplyStartLimits()
{
    MachineLimits l;
    if (LimitsFor(MachineType, &l))
        store(l, true, true, false, false, false, false, true, true, true, false);
}

// Differs from the start set in two fields: MaxPluCount stays as it is and MaxTaxIndex is set.
void ApplyLoginLimits()
{
    MachineLimits l;
    if (LimitsFor(MachineType, &l))
        store(l, false, true, false, false, false, false, true, true, true, true);
}

void ApplyAllLimits()
{
    MachineLimits l;
    if (LimitsFor(MachineType, &l))
        store(l, true, true, true, true, true, true, true, true, true, true);
}

// Sets exactly the fields that ApplyLoginLimits() leaves out, so the two together cover a whole
// row. RegisterTypeCode is returned unchanged, also when the machine type is out of range.
unsigned char ApplyModelLimits()
{
    MachineLimits l;
    if (LimitsFor(MachineType, &l))
        store(l, true, false, true, true, true, true, false, false, false, false);
    return RegisterTypeCode;
}

QString MachineTypeStatusName(int machineType)
{
    if (machineType < 0 || machineType >= MachineTypeCount)
        return QString();
    return QString::fromLatin1(kStatusNames[machineType]);
}

int ModelItemToMachineType(int item)
{
    if (item < 0 || item >= ModelListItemCount)
        return -1;
    return kItemToType[item];
}

int MachineTypeToModelItem(int machineType)
{
    for (int i = 0; i < ModelListItemCount; ++i)
        if (kItemToType[i] == machineType)
            return i;
    return -1;
}

QString ModelItemText(int item, bool forLogin)
{
    switch (item) {
    case 0: return QStringLiteral("TAVIX Vyx");
    case 1: return forLogin ? QStringLiteral("TAVIX VYX ON_02") : QStringLiteral("TAVIX VYX ON_2");
    case 2: return QStringLiteral("TAVIX Vyx E");
    case 3: return QStringLiteral("TAVIX TARSK ON");
    case 4: return QStringLiteral("TAVIX VYX ON");
    default: return QString();
    }
}

// Suffixes are looked up here and become part of the stored names, so the catalogue must be loaded
// before; without it the names stay plain. A new call also drops the selection.
void InitModelTable()
{
    for (auto &e : ModelTable)
        e = TECRInfo{};
    for (int i = 0; i < 7; ++i) {
        TECRInfo &e = ModelTable[i];
        e.ModelCode = QString::fromLatin1(kTypeCodeName);
        e.ModelName = QString::fromLatin1(kModelNames[i]);
        e.ModelId = i;
        e.ModelEnabled = true;
    }
    // Slots 7 to 34 take kFurther[0] to kFurther[27]: slot 8 gets "TVX-08" and, when text 16301
    // exists, that text after its name.
    for (int i = 7; i < 35; ++i) {
        const FurtherModel &m = kFurther[i - 7];
        TECRInfo &e = ModelTable[i];
        e.ModelCode = QString::fromLatin1(m.code);
        e.ModelName = QString::fromLatin1(m.name);
        if (m.suffixText) {
            const QString suffix = GetLangString(m.suffixText);
            if (!suffix.isEmpty())
                e.ModelName += QLatin1Char(' ') + suffix;
        }
        e.ModelId = i;
        e.ModelEnabled = true;
    }
    CurrentModel = -1;
}

void SelectModel(int id)
{
    for (auto &e : ModelTable)
        if (e.ModelId >= 0)
            e.ModelEnabled = true;
    for (int i = 0; i < ModelTableSize; ++i) {
        if (ModelTable[i].ModelId >= 0 && ModelTable[i].ModelId == id) {
            CurrentModel = i;
            CurrentModelName = ModelTable[i].ModelName;
            return;
        }
    }
    // An unknown id keeps the slot already selected; only when there is none does slot 0 become
    // current.
    if (CurrentModel < 0)
        CurrentModel = 0;
}

// The number in each pair is the table slot, not the position in the list, so it stays right when
// some models are left out.
QVector<QPair<QString, int>> FillModelList(bool allDefined)
{
    QVector<QPair<QString, int>> out;
    for (int i = 0; i < ModelTableSize; ++i) {
        const TECRInfo &e = ModelTable[i];
        if (allDefined ? e.ModelId >= 0 : e.ModelEnabled)
            out.append({e.ModelName, i});
    }
    return out;
}

QString ModelCodeName(int typeCode, const QString &fallback)
{
    if (typeCode == RegisterTypeCode)
        return QString::fromLatin1(kTypeCodeName);
    return fallback;
}
