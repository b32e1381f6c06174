#include "NkGraph.h"

namespace zintaro {

void TNkGraphic::Assign(TPersistent* Source)
{
    TGraphic::Assign(Source);
}

}  // namespace zintaro
