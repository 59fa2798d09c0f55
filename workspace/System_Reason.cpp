#include "System_Reason.h"

#include <clocale>
#include <cstring>
#include <locale.h>

namespace workspace {

QString systemReason(int error)
{
    // The C locale's texts are glibc's own English ones; the program's locale
    // (set by QCoreApplication from the environment) might be Russian.
    static const locale_t english = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (english)
        return QString::fromUtf8(::strerror_l(error, english));
    return QString::fromUtf8(std::strerror(error));
}

} // namespace workspace
