# Writes OUT, a C++ source defining std::string_view zintaro::NAME() as the bytes of the
# compiled catalogue IN.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT} "// Made at build from ${IN}.
#include <string_view>

namespace zintaro {

namespace {
const unsigned char Bytes[] = {
    ${bytes}
};
}  // namespace

std::string_view ${NAME}()
{
    return std::string_view(reinterpret_cast<const char*>(Bytes), sizeof Bytes);
}

}  // namespace zintaro
")
