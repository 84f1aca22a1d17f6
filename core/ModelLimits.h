#pragma once
#include <QString>
#include <QVector>
#include <atomic>

// Machine-type limits (process-wide; workers read them, hence atomic).
extern std::atomic<int> MaxPluCount;
extern std::atomic<int> MaxExtraBarcodes;
extern std::atomic<int> MaxDepCount;
extern std::atomic<int> HeaderLineWidth;
extern std::atomic<int> TailLineWidth;
extern std::atomic<int> AdditionalInfoLines;
extern std::atomic<int> ReportLineWidth;
extern std::atomic<int> PrintColumnCount;
extern std::atomic<int> PluRecsPerPacket;
extern std::atomic<int> MaxTaxIndex;
extern std::atomic<int> HotkeyCount;
extern std::atomic<int> PluNameLength;
extern std::atomic<int> DepNameLength;

constexpr int MachineTypeCount = 8;
constexpr unsigned char RegisterTypeCode = 61;

// One row of the limits table.
struct MachineLimits {
    int maxPluCount, maxExtraBarcodes, maxDepCount, headerLineWidth, tailLineWidth,
        additionalInfoLines, reportLineWidth, printColumnCount, pluRecsPerPacket, maxTaxIndex;
};
// The limits of a machine type 0..7; false for any other.
bool LimitsFor(int machineType, MachineLimits *out);
// Puts every limit back to its value before any machine type was applied.
void ResetLimits();

// At start: PluRecsPerPacket, PrintColumnCount, ReportLineWidth,
// MaxExtraBarcodes, MaxPluCount of MachineType.
void ApplyStartLimits();
// At login and in the machine-type form: MaxTaxIndex, PluRecsPerPacket,
// PrintColumnCount, ReportLineWidth, MaxExtraBarcodes of MachineType.
void ApplyLoginLimits();
// Every limit of the table for MachineType.
void ApplyAllLimits();
// MaxPluCount, MaxDepCount, HeaderLineWidth, AdditionalInfoLines,
// TailLineWidth of MachineType; returns the register type code (61).
unsigned char ApplyModelLimits();

// Status-bar name of a machine type ("" outside 0..7).
QString MachineTypeStatusName(int machineType);

// The five-item model lists of the login and the machine-type form.
constexpr int ModelListItemCount = 5;
int ModelItemToMachineType(int item);        // -1 outside 0..4
int MachineTypeToModelItem(int machineType); // -1 when not offered
// Item texts: the login says "TAVIX VYX ON_02" where the form says "..._2".
QString ModelItemText(int item, bool forLogin);

struct TECRInfo {
    QString ModelCode;
    QString ModelName;
    QString ModelNote;
    int ModelId = -1;
    bool ModelEnabled = false;
};

constexpr int ModelTableSize = 50;
extern TECRInfo ModelTable[ModelTableSize];
extern int CurrentModel; // index into ModelTable, -1 before SelectModel
extern QString CurrentModelName;

// Fills the table (entries 0..34 defined). Runs after the language texts
// are loaded, as some display names take a numbered suffix.
void InitModelTable();
void SelectModel(int id);
// Display names with their table index, of defined (allDefined) or enabled entries.
QVector<QPair<QString, int>> FillModelList(bool allDefined);
// Maker's model code of a register type code; `fallback` when unknown.
QString ModelCodeName(int typeCode, const QString &fallback = QString());
