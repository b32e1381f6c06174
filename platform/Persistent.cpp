// Assignment between persistent objects: the source is asked to assign itself.
#include "Classes.h"

namespace zintaro {

void TPersistent::Assign(TPersistent* Source)
{
    if (!Source) AssignError(nullptr);
    Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest)
{
    Dest->AssignError(this);
}

void TPersistent::AssignError(TPersistent* Source)
{
    throw EConvertError(FormatS(Tr(SAssignError), Source ? Source->ClassName() : "nil"));
}

}  // namespace zintaro
