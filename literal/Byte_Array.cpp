#include "Byte_Array.h"

#include "Byte_Literal.h"

namespace literal {

QByteArray byteArraySource(QByteArrayView bytes, const Byte_Array_Shape &shape)
{
    const QByteArray name = shape.name.toLatin1();
    QByteArray out = Long_Strings_Allowed;
    out += "const unsigned char " + name + (shape.progmem ? "[] PROGMEM =\n" : "[] =\n");
    appendByteLiteral(out, bytes, ";");
    out += Long_Strings_Checked;
    // sizeof counts the NUL that ends the literal, hence the - 1: three bytes make an array of 4
    // and a length of 3.
    if (shape.length)
        out += "const unsigned long " + name + "_len = sizeof(" + name + ") - 1;\n";
    return out;
}

} // namespace literal
