#pragma once
#include "params/SettingsSchema.h"
#include <QByteArray>
#include <QString>

// The bridge between the register's settings block and the settings files.
//
// A download overwrites the fields of one part (0..5) in the block just read
// from the register; every other byte stays as the register had it. An
// upload turns the block into settings values, which the caller saves.
//
// Both refuse a block that is not exactly SettingsBlockSize bytes: a short
// block would otherwise be padded with zeros and sent back, wiping the
// register's settings.

// Overwrites the fields of `part` from `values`. A key missing from the
// settings files keeps the register's bytes. A value that does not convert
// (a number that does not parse or does not fit) fails the whole patch: the
// block stays unchanged and `error` names every failing key.
bool PatchSettingsBlock(QByteArray &block, int part, int machineType, const SettingsValues &values,
                        QString *error = nullptr);

// Reads the block file, patches it and writes it back atomically. On any
// failure the file keeps the uploaded block.
bool PatchSettingsBlockFile(const QString &file, int part, int machineType, const SettingsValues &values,
                            QString *error = nullptr);

// Decodes every field of the block into `values` (its machine type is set
// to `machineType`); keys the block does not hold keep their values.
bool ImportSettingsBlock(const QByteArray &block, int machineType, SettingsValues *values, QString *error = nullptr);
