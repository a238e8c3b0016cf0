// Fuzzes CMarkupSTL: arbitrary document bytes, a walk with the find / into /
// out operations driven by the input, reads of data and attributes, and a
// save and reload. An unedited save must give the loaded bytes back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "FuzzScratchFile.h"
#include "MarkupSTL.h"

namespace {

const std::string& TempFile()
{
    static const fuzzsupport::ScratchFile file("dmp-fuzz-markup-");
    return file.Path();
}

const char* const kNames[] = {nullptr, "a", "b", "item", "root", "plixadoc", "system", "x"};

void Walk(CMarkupSTL& xml, FuzzedDataProvider& ops)
{
    for (int step = 0; step < 64 && ops.remaining_bytes() > 0; ++step) {
        switch (ops.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            xml.FindElem(kNames[ops.ConsumeIntegralInRange<size_t>(0, 7)]);
            break;
        case 1:
            xml.IntoElem();
            break;
        case 2:
            xml.OutOfElem();
            break;
        case 3:
            xml.ResetMainPos();
            break;
        case 4:
            xml.GetData();
            break;
        case 5:
            xml.GetAttrib("id");
            xml.GetAttrib("");
            break;
        case 6:
            xml.FindElem(nullptr);
            xml.IntoElem();
            break;
        default:
            xml.GetAttrib(kNames[1 + ops.ConsumeIntegralInRange<size_t>(0, 6)]);
            break;
        }
    }
}

// Elements of the document, with the find / into / out operations; the
// position ends at the top level.
size_t CountElements(CMarkupSTL& xml, int depth = 0)
{
    size_t n = 0;
    while (xml.FindElem(nullptr)) {
        ++n;
        if (depth < 200 && xml.IntoElem()) {
            n += CountElements(xml, depth + 1);
            xml.OutOfElem();
        }
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    const std::string opBytes = fdp.ConsumeRandomLengthString(128);
    const std::string editBytes = fdp.ConsumeRandomLengthString(64);
    const std::string doc = fdp.ConsumeRemainingBytesAsString();

    // Unedited: walk, save, and the bytes must come back unchanged.
    {
        CMarkupSTL xml;
        const bool parsed = xml.SetDoc(doc);
        FuzzedDataProvider ops(reinterpret_cast<const uint8_t*>(opBytes.data()), opBytes.size());
        Walk(xml, ops);
        if (parsed) {
            if (!xml.Save(TempFile()))
                std::abort();
            std::string saved;
            if (!ReadWholeFile(TempFile(), saved) || saved != doc)
                std::abort();
            CMarkupSTL again;
            if (!again.Load(TempFile()))
                std::abort();
        }
    }
    // Read-only documents are parsed in place.
    {
        CMarkupSTL xml(CMarkupSTL::kReadOnly);
        xml.SetDoc(doc);
        FuzzedDataProvider ops(reinterpret_cast<const uint8_t*>(opBytes.data()), opBytes.size());
        Walk(xml, ops);
    }
    // Edited: the edits are spliced in and the result must still parse and
    // read back.
    {
        CMarkupSTL xml;
        if (!xml.SetDoc(doc))
            return 0;
        FuzzedDataProvider ops(reinterpret_cast<const uint8_t*>(opBytes.data()), opBytes.size());
        FuzzedDataProvider edits(reinterpret_cast<const uint8_t*>(editBytes.data()), editBytes.size());
        std::string lastData;
        bool dataSet = false;
        while (ops.remaining_bytes() > 0) {
            Walk(xml, ops);
            if (edits.remaining_bytes() == 0)
                break;
            if (edits.ConsumeBool()) {
                lastData = edits.ConsumeRandomLengthString(16);
                if (xml.SetData(lastData)) {
                    dataSet = true;
                    if (lastData.find('\0') == std::string::npos && xml.GetData() != lastData)
                        std::abort();
                }
            } else {
                const int value = edits.ConsumeIntegral<int>();
                if (xml.SetAttrib("id", value) && xml.GetAttrib("id") != std::to_string(value))
                    std::abort();
            }
        }
        (void)dataSet;
        if (!xml.Save(TempFile()))
            std::abort();
        CMarkupSTL again;
        if (!again.Load(TempFile()))
            std::abort();
        // Edits change content and attributes only, never the elements.
        CMarkupSTL original;
        original.SetDoc(doc);
        if (CountElements(again) != CountElements(original))
            std::abort();
    }
    return 0;
}
