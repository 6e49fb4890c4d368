// Buffers and the effect compiler: source text checked once, its payload made on demand.
#include <cstring>
#include <vector>

#include "platform/d3d9/D3DLocal.h"
#include "platform/d3d9/D3DXEffectModel.h"

namespace kivo::d3d::fx {
namespace {

// Checks effect source once and then writes it out as a payload whenever one is asked for.
// D3DXCreateEffectCompiler parses the text into a model and moves that into a compiler object,
// whose CompileEffect serializes it into a new buffer per call. Payloads and error messages travel
// in the same buffer type; its storage is sized at construction and not resized, so the pointer it
// hands out stays put.
class Buffer : public RefCounted<ID3DXBuffer> {
  public:
    explicit Buffer(size_t bytes) : bytes_(bytes) {}
    void* GetBufferPointer() override { return bytes_.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

  private:
    std::vector<uint8_t> bytes_;
};

class Compiler : public RefCounted<ID3DXEffectCompiler> {
  public:
    explicit Compiler(Model model) : model_(std::move(model)) {}
    HRESULT CompileEffect(DWORD, ID3DXBuffer** effect, ID3DXBuffer** errors) override {
        if (errors) *errors = nullptr;
        if (!effect) return D3DERR_INVALIDCALL;
        const std::vector<uint8_t> payload = WritePayload(model_);
        *effect = new Buffer(payload.size());
        std::memcpy((*effect)->GetBufferPointer(), payload.data(), payload.size());
        return D3D_OK;
    }

  private:
    Model model_;
};

}  // namespace

// Messages as a buffer of text with its terminating zero, as callers print it.
void SetErrors(const std::string& text, ID3DXBuffer** errors) {
    if (!errors) return;
    *errors = new Buffer(text.size() + 1);
    std::memcpy((*errors)->GetBufferPointer(), text.c_str(), text.size() + 1);
}

}  // namespace kivo::d3d::fx

HRESULT D3DXCreateBuffer(DWORD bytes, ID3DXBuffer** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = new kivo::d3d::fx::Buffer(bytes);
    return D3D_OK;
}

HRESULT D3DXCreateEffectCompiler(const char* source, UINT length, const D3DXMACRO* defines,
                                 ID3DXInclude* include, DWORD, ID3DXEffectCompiler** compiler,
                                 ID3DXBuffer** errors) {
    using namespace kivo::d3d::fx;
    if (errors) *errors = nullptr;
    // A null source passes only with length 0. On this return errors is already cleared, but
    // compiler is left as the caller had it.
    if (!compiler || (!source && length)) return D3DERR_INVALIDCALL;
    *compiler = nullptr;
    // A list whose first Name is null is empty and accepted like a null pointer; one real macro
    // fails the call.
    if (defines && defines[0].Name) {
        SetErrors("effect: macro definitions are not supported\n", errors);
        return E_FAIL;
    }
    Model model;
    std::string messages;
    // On failure the partly filled model is dropped with this frame and *compiler stays null.
    if (!ParseEffect(source, length, include, &model, &messages)) {
        SetErrors(messages, errors);
        return E_FAIL;
    }
    *compiler = new Compiler(std::move(model));
    return D3D_OK;
}
