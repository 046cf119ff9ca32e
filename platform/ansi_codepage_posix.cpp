/*
 * Converts between the named code page and Qt's text through iconv, with UTF-8 in between. Each
 * call opens its own descriptor through TIconv and feeds the input to iconv in a loop. The loop
 * grows a TOutput buffer on E2BIG and replaces bytes or characters that cannot be converted. It
 * then flushes the shift state and returns the filled part of the buffer. Any other iconv error
 * throws EAppError with the system's message.
 */
#include "platform/ansi_codepage.h"

#include "base/errors.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// One conversion descriptor for the length of a call; iconv_t is not safe to
// share between threads.
class TIconv
{
public:
    // decode: from codepage to UTF-8; otherwise the other way.
    TIconv(const QString &codepage, bool decode)
    {
        const QByteArray name = codepage.toLatin1();
        FHandle = decode ? iconv_open("UTF-8", name.constData()) : iconv_open(name.constData(), "UTF-8");
        if (FHandle == reinterpret_cast<iconv_t>(-1))
            throw EAppError(QStringLiteral("不支持的代码页\"%1\"").arg(codepage));
    }
    ~TIconv() { iconv_close(FHandle); }
    TIconv(const TIconv &) = delete;
    TIconv &operator=(const TIconv &) = delete;
    iconv_t Handle() const { return FHandle; }

private:
    iconv_t FHandle;
};

// An output buffer that grows as iconv asks for room.
class TOutput
{
public:
    explicit TOutput(qsizetype capacity)
    {
        // At least 16 bytes, so that even a tiny input leaves room and doubling in Grow always
        // adds space.
        FBytes.resize(qMax<qsizetype>(capacity, 16));
        FNext = FBytes.data();
        FLeft = size_t(FBytes.size());
    }
    char **Next() { return &FNext; }
    size_t *Left() { return &FLeft; }
    void Grow(size_t atLeast = 0)
    {
        const qsizetype used = FNext - FBytes.data();
        // Doubling keeps E2BIG retries few, and atLeast ensures that an Append needing more than
        // double still fits. FNext is re-based because resize may move the data.
        FBytes.resize(qMax(FBytes.size() * 2, used + qsizetype(atLeast)));
        FNext = FBytes.data() + used;
        FLeft = size_t(FBytes.size() - used);
    }
    void Append(const char *bytes, size_t count)
    {
        if (FLeft < count)
            Grow(count);
        std::memcpy(FNext, bytes, count);
        FNext += count;
        FLeft -= count;
    }
    QByteArray Take()
    {
        FBytes.truncate(FNext - FBytes.data());
        return std::move(FBytes);
    }

private:
    QByteArray FBytes;
    char *FNext = nullptr;
    size_t FLeft = 0;
};

[[noreturn]] void Fail(const QString &codepage)
{
    throw EAppError(QStringLiteral("代码页\"%1\"转换失败：%2")
                        .arg(codepage, QString::fromLocal8Bit(std::strerror(errno))));
}

// Brings a stateful target encoding back to its initial shift state.
void Flush(const TIconv &cd, TOutput &out, const QString &codepage)
{
    // Null input makes iconv write only the reset sequence, which may itself need more room, hence
    // the loop.
    while (iconv(cd.Handle(), nullptr, nullptr, out.Next(), out.Left()) == size_t(-1)) {
        if (errno != E2BIG)
            Fail(codepage);
        out.Grow();
    }
}

// Length of the UTF-8 sequence that starts with lead, at least 1.
size_t Utf8Length(unsigned char lead)
{
    // Lead bytes F8 to FF and stray continuation bytes count as 1, so a skip always advances.
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

QString DecodeAnsi(const QByteArray &bytes, const QString &codepage)
{
    static const char Replacement[] = "\xEF\xBF\xBD";
    TIconv cd(codepage, true);
    if (bytes.isEmpty())
        return QString();
    // Three UTF-8 bytes per input byte is a first guess; E2BIG grows the buffer if needed.
    TOutput out(bytes.size() * 3);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    while (iconv(cd.Handle(), &in, &inLeft, out.Next(), out.Left()) == size_t(-1)) {
        if (errno == E2BIG) {
            out.Grow();
        } else if (errno == EILSEQ || errno == EINVAL) {
            out.Append(Replacement, 3);
            // One U+FFFD per bad byte, then decoding resumes at the next byte. EINVAL, a sequence
            // cut short at the end of the input, is treated the same way.
            ++in;
            --inLeft;
        } else {
            Fail(codepage);
        }
    }
    Flush(cd, out, codepage);
    return QString::fromUtf8(out.Take());
}

QByteArray EncodeAnsi(const QString &text, const QString &codepage)
{
    TIconv cd(codepage, false);
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return QByteArray();
    TOutput out(utf8.size() + 16);
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    while (iconv(cd.Handle(), &in, &inLeft, out.Next(), out.Left()) == size_t(-1)) {
        if (errno == E2BIG) {
            out.Grow();
        } else if (errno == EILSEQ || errno == EINVAL) {
            // A character the code page lacks: one '?' for the whole character.
            Flush(cd, out, codepage);
            // The flush first returns a stateful encoding to its initial state, so the plain '?'
            // is written in that state.
            out.Append("?", 1);
            // The whole UTF-8 sequence of the failing character is skipped, but never past the end
            // of the input: a 3-byte lead with 2 bytes left skips 2.
            const size_t skip = qMin(Utf8Length(static_cast<unsigned char>(*in)), inLeft);
            in += skip;
            inLeft -= skip;
        } else {
            Fail(codepage);
        }
    }
    Flush(cd, out, codepage);
    return out.Take();
}
