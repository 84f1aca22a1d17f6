/*
 * Words system and resolver error codes for the operator, in the program's language where a text
 * is available. A code is matched to a text number, and the number goes to the function installed
 * with SetNumberedTextLookup(). Without a function, a number or a non-empty answer, the C
 * library's wording is used, or in TableText() the English passed in.
 */
#include "core/table/SystemText.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <locale.h>
#include <netdb.h>

namespace {

// Atomic, so the function can be installed while other threads already ask for texts.
std::atomic<NumberedTextLookup> g_lookup{nullptr};

// The error codes a file, a port or a socket of this program meets, and the
// number of their text in the language files.
struct ErrorText {
    int code;
    int number;
};

constexpr ErrorText ErrorTexts[] = {
    {ENOSPC, 93400},       {EIO, 93401},          {ELOOP, 93402},        {ENOENT, 93403},
    {EACCES, 93404},       {EROFS, 93405},        {EDQUOT, 93406},       {EFBIG, 93407},
    {EBUSY, 93408},        {ENXIO, 93409},        {ENODEV, 93410},       {EPERM, 93411},
    {EISDIR, 93412},       {ENOTDIR, 93413},      {ENAMETOOLONG, 93414}, {EMFILE, 93415},
    {ENFILE, 93416},       {ENOMEM, 93417},       {EAGAIN, 93418},       {ETIMEDOUT, 93419},
    {EPIPE, 93420},        {EBADF, 93421},        {EINTR, 93422},        {ECONNREFUSED, 93423},
    {EHOSTUNREACH, 93424}, {ENETUNREACH, 93425},  {ECONNRESET, 93426},   {EEXIST, 93427},
    {EXDEV, 93428},        {EINVAL, 93429},       {ENOTTY, 93430},       {EHOSTDOWN, 93431},
    {EADDRINUSE, 93432},   {ENOTCONN, 93433},
};

// The same for the resolver's result codes.
constexpr ErrorText ResolverTexts[] = {
    {EAI_NONAME, 93556}, {EAI_AGAIN, 93557},      {EAI_FAIL, 93558},
    {EAI_NODATA, 93559}, {EAI_ADDRFAMILY, 93560}, {EAI_MEMORY, 93561},
};

int numberOf(int code)
{
    for (const ErrorText &e : ErrorTexts)
        if (e.code == code)
            return e.number;
    // Zero stands for "not listed", which SystemErrorText() tests directly.
    return 0;
}

locale_t cLocale()
{
    // One C locale for the process: strerror() would follow the desktop's.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

QString lookUp(int number)
{
    const NumberedTextLookup lookup = g_lookup.load(std::memory_order_acquire);
    return lookup ? lookup(number) : QString();
}

} // namespace

void SetNumberedTextLookup(NumberedTextLookup lookup)
{
    g_lookup.store(lookup, std::memory_order_release);
}

QString TableText(int number, const char *english)
{
    const QString t = lookUp(number);
    return t.isEmpty() ? QString::fromUtf8(english) : t;
}

QString SystemErrorTextRaw(int errnum)
{
    // If the C locale could not be created, the text follows the current locale instead.
    const locale_t loc = cLocale();
    return QString::fromLocal8Bit(loc ? strerror_l(errnum, loc) : std::strerror(errnum));
}

QString SystemErrorText(int errnum)
{
    if (const int number = numberOf(errnum)) {
        const QString t = lookUp(number);
        if (!t.isEmpty())
            return t;
    }
    return SystemErrorTextRaw(errnum);
}

QString SystemReasonText(const QString &systemText)
{
    if (systemText.isEmpty())
        return systemText;
    // Works backwards from text to code: "No space left on device" equals the text of ENOSPC, so
    // the text for ENOSPC is returned. An unknown wording falls through unchanged.
    for (const ErrorText &e : ErrorTexts) {
        // Qt words the reason in the desktop's locale; compare with both.
        if (systemText == SystemErrorTextRaw(e.code) || systemText == QString::fromLocal8Bit(std::strerror(e.code)))
            return SystemErrorText(e.code);
    }
    return systemText;
}

QString ResolverErrorText(int code)
{
    // This code says the reason is in errno, so call this right after getaddrinfo(), before
    // anything else can change errno.
    if (code == EAI_SYSTEM)
        return SystemErrorText(errno);
    for (const ErrorText &e : ResolverTexts) {
        if (e.code != code)
            continue;
        const QString t = lookUp(e.number);
        if (!t.isEmpty())
            return t;
    }
    // Reached for an unlisted code and for a listed one whose lookup gave nothing.
    return QString::fromLocal8Bit(::gai_strerror(code));
}
