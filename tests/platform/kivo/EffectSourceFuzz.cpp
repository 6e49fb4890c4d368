// Effect source text through the compiler, with an include handler that serves a small file
// under any name ("nested.fxh" includes again); what compiles is created and run on the
// recording device.
#include <cstdint>
#include <string>

#include "tests/platform/kivo/EffectFuzzDevice.h"

namespace {

// Compiles the input as effect source, then creates an effect from the resulting payload and runs
// it. Each stage starts only if the one before it succeeded, and what a stage made is released
// after the stages that use it. Includes are answered from static text, so no file is read and
// Close has nothing to free.
class FixedInclude : public ID3DXInclude {
  public:
    HRESULT Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data,
                 UINT* bytes) override {
        static const char kText[] = "float4 Included = {1, 2, 3, 4};\n";
        // "again" gets the plain text, so the nesting ends there.
        static const char kNested[] = "float4 Outer;\n#include \"again\"\n";
        // Both sizes are reported less one, to leave out the terminating null.
        const bool nested = std::string(name) == "nested.fxh";
        *data = nested ? kNested : kText;
        *bytes = static_cast<UINT>((nested ? sizeof kNested : sizeof kText) - 1);
        return D3D_OK;
    }
    HRESULT Close(const void*) override { return D3D_OK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FixedInclude include;
    ID3DXEffectCompiler* compiler = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffectCompiler(reinterpret_cast<const char*>(data),
                                                static_cast<UINT>(size), nullptr, &include, 0,
                                                &compiler, &errors);
    // Released ahead of the early return, which would otherwise leak it.
    if (errors) errors->Release();
    if (FAILED(hr)) return 0;
    ID3DXBuffer* payload = nullptr;
    if (SUCCEEDED(compiler->CompileEffect(0, &payload, nullptr))) {
        ID3DXEffect* effect = nullptr;
        if (SUCCEEDED(D3DXCreateEffect(FuzzRecordingDevice(), payload->GetBufferPointer(),
                                       payload->GetBufferSize(), nullptr, nullptr, 0, nullptr,
                                       &effect, nullptr))) {
            FuzzRunEffect(effect);
            effect->Release();
        }
        payload->Release();
    }
    compiler->Release();
    return 0;
}
