// How a text file's bytes become the program's text and back, in one
// include: the marks, the UTF-8 rule, the decoder, the breaks, the
// encoder, the substitution of what a page lacks, lone surrogates, and the
// sizes they work in. Each part has a header of its own.
#pragma once

#include "Byte_Order_Mark.h"
#include "Code_Page.h"
#include "Coding_Sizes.h"
#include "Line_Breaks.h"
#include "Memo_Capacity.h"
#include "Page_Substitution.h"
#include "Surrogates.h"
#include "Text_Decoding.h"
#include "Text_Encoding.h"
#include "Utf8_Rule.h"

namespace workspace {

} // namespace workspace
