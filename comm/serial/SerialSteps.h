#pragma once
#include "core/CommandFacts.h"

// The serial columns of a command's facts; null when the serial engine has
// no step for it.
using SerialStepFacts = CmdSerialSteps;

inline const CmdSerialSteps *SerialStepsOf(TCmdType cmd)
{
    const CmdSerialSteps &s = CommandFacts(cmd).serial;
    return s.start == SerialStart::None ? nullptr : &s;
}
