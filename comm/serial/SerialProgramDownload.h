#pragma once
#include "comm/serial/BusLink.h"

#include <QIODevice>

// The 32-bit sum of every byte of the stream, read from its start in
// 256-byte pieces; the stream is left at its end.
quint32 FileByteSum(QIODevice &stream);

// One program file sent over the bus link: wake the register, handshake,
// optionally compare the program signature, then the blocks with command 15
// (16 for the first 8K) and the closing frame. Every failure is reported as
// the step's text with the failure mark, then as a failed task.
bool SendProgramFile(IBusLink &link, const ProgramDownload &job, const ProgramReport &report);

// Installs SendProgramFile as the program download and the serial program
// task thread as the worker of program downloads to "COM" registers.
void RegisterSerialProgramDownload();
