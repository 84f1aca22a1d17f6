/*
 * Turns the reason a received frame was refused into a short text for the operator, taken from the
 * language table or, when that is empty, from an English fallback. The FrameFault overload maps
 * its kinds to FrameError values, so a fault reads the same whichever type reports it.
 */
#include "comm/FrameLink.h"

#include "core/Language.h"

namespace {

QString Said(int id, const char *fallback)
{
    const QString t = GetLangString(id);
    return t.isEmpty() ? QString::fromLatin1(fallback) : t;
}

} // namespace

QString RefusedFrameText(FrameError error)
{
    switch (error) {
    case FrameError::BadHeaderSum:
        return Said(91021, "wrong header sum");
    case FrameError::BadCrc:
        return Said(91022, "wrong CRC");
    case FrameError::TooShort:
    case FrameError::DataTooLong:
    case FrameError::SizeMismatch:
        return Said(91023, "wrong length");
    case FrameError::BadStart:
    case FrameError::None:
        break;
    }
    // FrameError::None ends here too, so ask only about a frame that was refused.
    return Said(91024, "not a frame");
}

QString RefusedFrameText(const FrameFault &fault)
{
    switch (fault.kind) {
    case FrameFault::BadHeaderSum:
        return RefusedFrameText(FrameError::BadHeaderSum);
    case FrameFault::BadCrc:
        return RefusedFrameText(FrameError::BadCrc);
    case FrameFault::DataTooLong:
    case FrameFault::ReadTooLong:
        return RefusedFrameText(FrameError::DataTooLong);
    }
    return RefusedFrameText(FrameError::BadStart);
}

QString ForeignSenderText(const QString &sender)
{
    return FormatText(Said(91025, "from another sender (%s)"), {sender});
}
