#pragma once
#include <QString>

#include <functional>

class TdxMemData;

// Fills a table anew, all or nothing: the table is emptied and `count`
// records are appended, each set by `fill` (record i from 0) and posted. A
// fill that returns false (with its reason) or a record the table refuses
// puts back what the table held before, so a half-loaded table is never
// shown or saved. The table's controls stay disabled meanwhile, so a grid
// over it catches up once. A fill may return true without setting anything
// to leave record i out (it is then cancelled, not posted): set *skip.
using RecordFill = std::function<bool(TdxMemData &table, int i, bool *skip, QString *why)>;
bool ReloadTable(TdxMemData &table, int count, const RecordFill &fill, QString *error);
