/*
 * Stores a copy of raw icon bytes as an object behind a handle, without parsing them; GetIconData
 * returns a pointer into that object, so it must not be used after DestroyIcon.
 */
#include <cstring>

#include "Gdi.h"
#include "GdiObjects.h"

namespace zintaro {

namespace {
struct IconObject : gdi::Object {
    std::vector<uint8_t> Data;
};
}  // namespace

HICON CreateIconFromIcoData(const void* Data, size_t Size)
{
    if (!Data || Size == 0) return 0;
    auto Icon = std::make_unique<IconObject>();
    Icon->Data.assign(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Size);
    return gdi::AddObject(std::move(Icon));
}

bool DestroyIcon(HICON Icon)
{
    // The typed lookup comes first, so handles of other kinds are not removed.
    return gdi::Find<IconObject>(Icon) && gdi::RemoveObject(Icon);
}

const std::vector<uint8_t>* GetIconData(HICON Icon)
{
    IconObject* I = gdi::Find<IconObject>(Icon);
    return I ? &I->Data : nullptr;
}

}  // namespace zintaro
