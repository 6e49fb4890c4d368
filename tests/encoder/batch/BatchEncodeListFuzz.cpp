// Feeds arbitrary bytes to the batch list loader: it loads or raises one of the class library's
// exceptions, and a refused file leaves the list as it was.
#include <cstddef>
#include <cstdint>

#include "encoder/batch/BatchEncodeList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int32_t>(size));
    stream.SetPosition(0);
    TBatchEncodeList list;
    list.Add().InformationText = "kept";
    const TStreamObject before = list.ToStreamObject();
    try {
        list.LoadFromStream(stream);
    } catch (const Exception&) {
        if (!(list.ToStreamObject() == before)) __builtin_trap();
        return 0;
    }
    TMemoryStream saved;
    list.SaveToStream(saved, true);
    saved.SetPosition(0);
    TBatchEncodeList again;
    again.LoadFromStream(saved);
    if (again.Count() != list.Count()) __builtin_trap();
    return 0;
}
