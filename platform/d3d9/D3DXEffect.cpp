// The effect object: handles, parameter values, techniques and passes on a device.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "platform/d3d9/D3DXEffectRuntime.h"
#include "platform/d3d9/D3DXEffectStates.h"

namespace kivo::d3d::fx {
namespace {

// A handle points at one of these; the effect keeps every node it gave out.
struct Node {
    // For every kind but kAnnotation, owner repeats kind, so the two differ only in annotation
    // nodes.
    enum Kind { kParameter, kAnnotation, kTechnique, kPass };
    Kind kind;
    // kParameter: i = parameter. kTechnique: i = technique. kPass: i = technique, j = pass.
    // kAnnotation: owner = the Kind of its object, i/j as for that object, k = annotation.
    Kind owner;
    // Indices a kind does not use are set to 0. Make keys on all the fields, so a stray value here
    // would give one object two different handles.
    uint32_t i, j, k;
    // From 0 up it picks one array element. Only GetParameterElement sets it, and it refuses a
    // node that already has an element, so elements do not nest.
    int32_t element;  // -1: the whole value
};

// Runs one effect on one device. Handles resolve through Find to nodes, setters write the working
// copies in values_ and textures_ and stamp the parameter, and Pass or Commit hands those copies
// to ApplyPass. LinkPasses has to run before Pass or ValidateTechnique, because both index
// programs_. The drawing order is SetTechnique, Begin, Pass, any number of setters each followed
// by CommitChanges, then End.
class Effect : public RefCounted<ID3DXEffect>, public EffectRuntime {
  public:
    // Builds values_, textures_ and changed_ side by side, one entry per parameter in model order,
    // so one parameter index serves all three. The body reads model_, because the model argument
    // has been moved from by then.
    Effect(IDirect3DDevice9* device, EffectHost* host, Model model)
        : device_(device), host_(host), model_(std::move(model)) {
        device_->AddRef();
        device_->GetDeviceCaps(&caps_);
        for (const Parameter& p : model_.parameters) {
            values_.push_back(p.value);
            // A parameter that is not a texture gets an empty list, so test IsTexture before
            // indexing its slots.
            textures_.emplace_back(p.value.IsTexture() ? p.value.Count() : 0, nullptr);
            changed_.push_back(1);
        }
    }

    // False with the reasons in log when a pass does not link.
    bool LinkPasses(std::string* log) {
        // The answer decides the program kind for the whole effect: real OpenGL programs, or ones
        // that record through the host.
        const bool gl = host_->PrepareOpenGL();
        bool ok = true;
        programs_.resize(model_.techniques.size());
        for (uint32_t t = 0; t < model_.techniques.size(); ++t)
            for (uint32_t p = 0; p < model_.techniques[t].passes.size(); ++p) {
                // The program is stored even when it fails to link, and the loop goes on. That
                // keeps programs_[t][p] in step with the passes and lets the log name every
                // failing pass, not just the first.
                auto program =
                    gl ? MakeGlPassProgram(*this, t, p) : MakeRecordingPassProgram(*this, *host_, t, p);
                std::string reason;
                if (!program->Linked(&reason)) {
                    *log += "technique " + model_.techniques[t].name + ", pass " +
                            std::to_string(p) + ": " + reason + "\n";
                    ok = false;
                }
                programs_[t].push_back(std::move(program));
            }
        return ok;
    }

    // EffectRuntime
    const Model& GetModel() const override { return model_; }
    const Value& ParameterValue(uint32_t p) const override { return values_[p]; }
    // Grows with each write to parameter p and starts at 1, so a reader that remembers the last
    // stamp it saw can tell whether the value has been written since.
    uint64_t ChangeStamp(uint32_t p) const override { return changed_[p]; }
    // Sends ApplyPass the stamp of the previous apply, so entries of changed_ above it are the
    // later writes. After Pass with stamp_ at 1, committed_ is 1; a SetFloat then stamps its
    // parameter 2, Commit passes 1 and moves committed_ to 2. Without a current pass it does
    // nothing.
    void Commit() override {
        if (technique_ < 0 || pass_ < 0) return;
        ApplyPass(device_, model_, {values_, textures_, changed_}, technique_, pass_, committed_);
        committed_ = stamp_;
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        // The caller receives its own reference and has to release it.
        device_->AddRef();
        *device = device_;
        return D3D_OK;
    }
    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = D3DXEFFECT_DESC{"kivo effect", static_cast<UINT>(model_.parameters.size()),
                                static_cast<UINT>(model_.techniques.size()),
                                static_cast<UINT>(model_.shaders.size())};
        return D3D_OK;
    }
    // Describes a parameter, an annotation or one array element. The strings in desc point into
    // model_, so they last only as long as the effect. An element reports its array's name and
    // semantic, but no annotations and zero Elements.
    HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) override {
        const Node* n = Find(handle);
        if (!desc || !n || (n->kind != Node::kParameter && n->kind != Node::kAnnotation))
            return D3DERR_INVALIDCALL;
        const Value& v = *ValueOf(*n);
        *desc = D3DXPARAMETER_DESC{};
        if (n->kind == Node::kParameter) {
            const Parameter& p = model_.parameters[n->i];
            desc->Name = p.name.c_str();
            desc->Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
            desc->Annotations = n->element < 0 ? static_cast<UINT>(p.annotations.size()) : 0;
        } else {
            desc->Name = AnnotationsOf(*n)->at(n->k).name.c_str();
        }
        desc->Type = v.type;
        // The class comes from the shape, with rows tested first: 4 rows by 4 columns is a matrix,
        // 1 by 4 a vector and 1 by 1 a scalar.
        desc->Class = !v.IsNumeric()  ? D3DXPC_OBJECT
                      : v.rows > 1    ? D3DXPC_MATRIX_ROWS
                      : v.columns > 1 ? D3DXPC_VECTOR
                                      : D3DXPC_SCALAR;
        desc->Rows = v.rows;
        desc->Columns = v.columns;
        desc->Elements = n->element < 0 ? v.elements : 0;
        const UINT count = n->element < 0 ? v.Count() : 1;
        // A numeric word takes 4 bytes: three 4 by 4 matrices give 3 * 16 * 4 = 192, and the
        // handle of one of them gives 64. Objects count one pointer each, which fits the pointer
        // that SetValue and GetValue exchange for textures.
        desc->Bytes = v.IsNumeric() ? count * v.WordsPerElement() * 4
                                    : count * static_cast<UINT>(sizeof(void*));
        return D3D_OK;
    }
    HRESULT GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) override {
        const Node* n = Find(handle);
        if (!desc || !n || n->kind != Node::kTechnique) return D3DERR_INVALIDCALL;
        const Technique& t = model_.techniques[n->i];
        *desc = D3DXTECHNIQUE_DESC{t.name.c_str(), static_cast<UINT>(t.passes.size()),
                                   static_cast<UINT>(t.annotations.size())};
        return D3D_OK;
    }
    HRESULT GetPassDesc(D3DXHANDLE handle, D3DXPASS_DESC* desc) override {
        const Node* n = Find(handle);
        if (!desc || !n || n->kind != Node::kPass) return D3DERR_INVALIDCALL;
        // The fx:: is needed because inside this class plain Pass names the method.
        const fx::Pass& p = model_.techniques[n->i].passes[n->j];
        *desc = D3DXPASS_DESC{p.name.c_str(), static_cast<UINT>(p.annotations.size())};
        return D3D_OK;
    }

    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override {
        if (parent) return nullptr;  // no structures
        return index < model_.parameters.size() ? Make({Node::kParameter, Node::kParameter, index, 0, 0, -1})
                                                : nullptr;
    }
    // Names match exactly, case included. Find relies on this lookup to accept a name in place of
    // a handle.
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) override {
        if (parent || !name) return nullptr;
        for (uint32_t i = 0; i < model_.parameters.size(); ++i)
            if (model_.parameters[i].name == name) return GetParameter(nullptr, i);
        return nullptr;
    }
    // Semantics are compared with SameName rather than the plain == used for names; the first
    // matching parameter wins.
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, const char* semantic) override {
        if (parent || !semantic) return nullptr;
        for (uint32_t i = 0; i < model_.parameters.size(); ++i)
            if (SameName(model_.parameters[i].semantic, semantic)) return GetParameter(nullptr, i);
        return nullptr;
    }
    // A value that is not an array has elements 0, so any index fails for it. Copying the node
    // keeps owner and indices, which makes this work for annotation arrays as well as parameters.
    D3DXHANDLE GetParameterElement(D3DXHANDLE handle, UINT element) override {
        const Node* n = Find(handle);
        if (!n || (n->kind != Node::kParameter && n->kind != Node::kAnnotation) ||
            n->element >= 0 || element >= ValueOf(*n)->elements)
            return nullptr;
        Node e = *n;
        e.element = static_cast<int32_t>(element);
        return Make(e);
    }
    D3DXHANDLE GetTechnique(UINT index) override {
        return index < model_.techniques.size()
                   ? Make({Node::kTechnique, Node::kTechnique, index, 0, 0, -1})
                   : nullptr;
    }
    D3DXHANDLE GetTechniqueByName(const char* name) override {
        if (!name) return nullptr;
        for (uint32_t i = 0; i < model_.techniques.size(); ++i)
            if (model_.techniques[i].name == name) return GetTechnique(i);
        return nullptr;
    }
    // The technique may also be given by name, since Find resolves it. The pass index is checked
    // before Make, so a pass node always names an existing pass.
    D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) override {
        const Node* n = Find(technique);
        if (!n || n->kind != Node::kTechnique || index >= model_.techniques[n->i].passes.size())
            return nullptr;
        return Make({Node::kPass, Node::kPass, n->i, index, 0, -1});
    }
    D3DXHANDLE GetPassByName(D3DXHANDLE technique, const char* name) override {
        const Node* n = Find(technique);
        if (!n || n->kind != Node::kTechnique || !name) return nullptr;
        const auto& passes = model_.techniques[n->i].passes;
        for (uint32_t p = 0; p < passes.size(); ++p)
            if (passes[p].name == name) return GetPass(technique, p);
        return nullptr;
    }
    // Annotations belong to whole parameters, techniques and passes; an annotation or an array
    // element has none of its own.
    D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index) override {
        const Node* n = Find(object);
        if (!n || n->kind == Node::kAnnotation || n->element >= 0) return nullptr;
        // The index is still unchecked here. That does no harm, because AnnotationsOf looks only
        // at owner, i and j, and Make runs only after the range test.
        Node a{Node::kAnnotation, n->kind, n->i, n->j, index, -1};
        const std::vector<Annotation>* list = AnnotationsOf(a);
        return index < list->size() ? Make(a) : nullptr;
    }
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, const char* name) override {
        const Node* n = Find(object);
        if (!n || n->kind == Node::kAnnotation || n->element >= 0 || !name) return nullptr;
        // The k of 0 is a placeholder: this node serves only to find the list and is never given
        // out.
        Node a{Node::kAnnotation, n->kind, n->i, n->j, 0, -1};
        const std::vector<Annotation>* list = AnnotationsOf(a);
        for (uint32_t k = 0; k < list->size(); ++k)
            if ((*list)[k].name == name) return GetAnnotation(object, k);
        return nullptr;
    }

    // Copies raw words without converting, so the caller's data must already be in the parameter's
    // own type. Input beyond the value or element is cut off, and shorter input leaves the
    // remaining words as they were.
    HRESULT SetValue(D3DXHANDLE handle, const void* data, UINT bytes) override {
        Value* v = Writable(handle);
        const Node* n = Find(handle);
        if (!v || !data) return D3DERR_INVALIDCALL;
        // For a texture the data is a pointer to a texture pointer. It goes through SetTexture so
        // that the reference counts stay right.
        if (v->IsTexture() && bytes == sizeof(void*)) {
            IDirect3DBaseTexture9* texture;
            std::memcpy(&texture, data, sizeof texture);
            return SetTexture(handle, texture);
        }
        if (!v->IsNumeric()) return D3DERR_INVALIDCALL;
        uint32_t first, count;
        Words(*n, &first, &count);
        std::memcpy(&v->words[first], data, std::min<size_t>(bytes, size_t{count} * 4));
        Touch(n->i);
        return D3D_OK;
    }
    // The raw counterpart of SetValue, which also reads annotations. Only a texture parameter has
    // a slot in textures_, so a texture annotation falls through to the numeric test and is
    // refused.
    HRESULT GetValue(D3DXHANDLE handle, void* data, UINT bytes) override {
        const Node* n = Find(handle);
        const Value* v = n && (n->kind == Node::kParameter || n->kind == Node::kAnnotation)
                             ? ValueOf(*n)
                             : nullptr;
        if (!v || !data) return D3DERR_INVALIDCALL;
        if (v->IsTexture() && n->kind == Node::kParameter && bytes >= sizeof(void*)) {
            IDirect3DBaseTexture9* texture = textures_[n->i][std::max(n->element, 0)];
            // The copied pointer carries a reference that the caller must release.
            if (texture) texture->AddRef();
            std::memcpy(data, &texture, sizeof texture);
            return D3D_OK;
        }
        if (!v->IsNumeric()) return D3DERR_INVALIDCALL;
        uint32_t first, count;
        Words(*n, &first, &count);
        std::memcpy(data, &v->words[first], std::min<size_t>(bytes, size_t{count} * 4));
        return D3D_OK;
    }
    // Goes through the float path, where FloatToWord turns 1 or 0 into the parameter's own type.
    HRESULT SetBool(D3DXHANDLE h, BOOL value) override { return SetFloats(h, value ? 1.0f : 0.0f); }
    HRESULT GetBool(D3DXHANDLE h, BOOL* value) override {
        if (!value) return D3DERR_INVALIDCALL;
        float f = 0.0f;
        const HRESULT hr = GetFloats(h, &f, 1);
        if (SUCCEEDED(hr)) *value = f != 0.0f;
        return hr;
    }
    HRESULT SetInt(D3DXHANDLE h, int value) override {
        Value* v = Writable(h);
        // A float holds 24 significant bits, so 16777217 would come back as 16777216 if it took
        // the SetFloats path below.
        if (v && v->type == D3DXPT_INT) {  // exact for every int, not through a float
            uint32_t first, count;
            Words(*Find(h), &first, &count);
            v->words[first] = static_cast<uint32_t>(value);
            Touch(Find(h)->i);
            return D3D_OK;
        }
        return SetFloats(h, static_cast<float>(value));
    }
    HRESULT GetInt(D3DXHANDLE h, int* value) override {
        const Node* n = Find(h);
        if (!value || !n || (n->kind != Node::kParameter && n->kind != Node::kAnnotation))
            return D3DERR_INVALIDCALL;
        const Value* v = ValueOf(*n);
        if (v->type == D3DXPT_INT) {
            uint32_t first, count;
            Words(*n, &first, &count);
            *value = static_cast<int32_t>(v->words[first]);
            return D3D_OK;
        }
        float f = 0.0f;
        const HRESULT hr = GetFloats(h, &f, 1);
        // The cast drops the fraction toward zero: 2.7 reads as 2 and -2.7 as -2.
        if (SUCCEEDED(hr)) *value = static_cast<int>(f);
        return hr;
    }
    // Writes only the first word; a vector keeps its other components and an array its other
    // elements.
    HRESULT SetFloat(D3DXHANDLE h, float value) override { return SetFloats(h, value); }
    HRESULT GetFloat(D3DXHANDLE h, float* value) override { return GetFloats(h, value, 1); }
    HRESULT SetFloatArray(D3DXHANDLE h, const float* values, UINT count) override {
        return SetFloatList(h, values, count);
    }
    HRESULT GetFloatArray(D3DXHANDLE h, float* values, UINT count) override {
        return GetFloats(h, values, count);
    }
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* vector) override {
        return vector ? SetVectorArray(h, vector, 1) : D3DERR_INVALIDCALL;
    }
    // Reads at most one row. Components the value lacks come back as 0, so a two-column value of
    // 3, 4 gives 3, 4, 0, 0.
    HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* vector) override {
        if (!vector) return D3DERR_INVALIDCALL;
        float f[4] = {};
        const Node* n = Find(h);
        const Value* v = n && n->kind != Node::kTechnique && n->kind != Node::kPass ? ValueOf(*n) : nullptr;
        if (!v) return D3DERR_INVALIDCALL;
        const HRESULT hr = GetFloats(h, f, std::min<UINT>(4, v->columns));
        if (SUCCEEDED(hr)) *vector = D3DXVECTOR4{f[0], f[1], f[2], f[3]};
        return hr;
    }
    // Packs the vectors to the parameter's own width before storing them. With 3 columns, two
    // vectors become 6 consecutive floats and both w components are dropped.
    HRESULT SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* vectors, UINT count) override {
        Value* v = Writable(h);
        if (!v || !vectors || !v->IsNumeric()) return D3DERR_INVALIDCALL;
        // One vector per row: columns components each.
        std::vector<float> floats;
        for (UINT e = 0; e < count; ++e) {
            const float c[4] = {vectors[e].x, vectors[e].y, vectors[e].z, vectors[e].w};
            floats.insert(floats.end(), c, c + std::min<uint32_t>(4, v->columns));
        }
        return SetFloatList(h, floats.data(), static_cast<UINT>(floats.size()));
    }
    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* matrix) override {
        return matrix ? SetMatrixArray(h, matrix, 1) : D3DERR_INVALIDCALL;
    }
    // For a whole array this reads the first matrix, since Words starts at 0 when no element is
    // chosen.
    HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* matrix) override {
        const Node* n = Find(h);
        const Value* v = n && n->kind != Node::kTechnique && n->kind != Node::kPass ? ValueOf(*n) : nullptr;
        if (!v || !matrix || !v->IsNumeric()) return D3DERR_INVALIDCALL;
        float f[16] = {};
        const HRESULT hr = GetFloats(h, f, std::min<UINT>(16, v->WordsPerElement()));
        if (FAILED(hr)) return hr;
        *matrix = D3DXMATRIX{};
        // Stored rows are packed with columns values each, while the D3DXMATRIX row is always 4
        // wide. With 4 rows by 3 columns, m[2][1] comes from f[2 * 3 + 1] = f[7].
        for (uint32_t r = 0; r < v->rows; ++r)
            for (uint32_t c = 0; c < v->columns; ++c) matrix->m[r][c] = f[r * v->columns + c];
        return D3D_OK;
    }
    // Takes the top left rows by columns part of each matrix, row by row. A 4 by 3 parameter uses
    // 12 of the 16 cells and skips the fourth column. Matrices beyond the array's end are cut off
    // in SetFloatList.
    HRESULT SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* matrices, UINT count) override {
        Value* v = Writable(h);
        if (!v || !matrices || !v->IsNumeric()) return D3DERR_INVALIDCALL;
        std::vector<float> floats;
        for (UINT e = 0; e < count; ++e)
            for (uint32_t r = 0; r < v->rows; ++r)
                for (uint32_t c = 0; c < v->columns; ++c) floats.push_back(matrices[e].m[r][c]);
        return SetFloatList(h, floats.data(), static_cast<UINT>(floats.size()));
    }
    HRESULT SetString(D3DXHANDLE h, const char* string) override {
        Value* v = Writable(h);
        const Node* n = Find(h);
        // An array has to be addressed through an element handle. A plain string has element -1,
        // which the max below turns into entry 0.
        if (!v || !string || v->type != D3DXPT_STRING || (v->elements && n->element < 0))
            return D3DERR_INVALIDCALL;
        v->strings[std::max(n->element, 0)] = string;
        Touch(n->i);
        return D3D_OK;
    }
    // The returned pointer leads into the effect's own storage, so the caller must not free it.
    HRESULT GetString(D3DXHANDLE h, const char** string) override {
        const Node* n = Find(h);
        if (!string || !n || (n->kind != Node::kParameter && n->kind != Node::kAnnotation))
            return D3DERR_INVALIDCALL;
        const Value* v = ValueOf(*n);
        if (v->type != D3DXPT_STRING || (v->elements && n->element < 0)) return D3DERR_INVALIDCALL;
        *string = v->strings[std::max(n->element, 0)].c_str();
        return D3D_OK;
    }
    // Each filled slot owns one reference to its texture. Passing null empties the slot.
    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) override {
        Value* v = Writable(h);
        const Node* n = Find(h);
        if (!v || !v->IsTexture() || (v->elements && n->element < 0)) return D3DERR_INVALIDCALL;
        IDirect3DBaseTexture9*& slot = textures_[n->i][std::max(n->element, 0)];
        // Take the new reference before dropping the old one. If the same texture is set again and
        // the slot holds its last reference, releasing first would destroy it.
        if (texture) texture->AddRef();
        if (slot) slot->Release();
        slot = texture;
        Touch(n->i);
        return D3D_OK;
    }
    HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** texture) override {
        const Node* n = Find(h);
        if (!texture || !n || n->kind != Node::kParameter ||
            !model_.parameters[n->i].value.IsTexture())
            return D3DERR_INVALIDCALL;
        *texture = textures_[n->i][std::max(n->element, 0)];
        // The caller owns this reference; an empty slot gives null together with D3D_OK.
        if (*texture) (*texture)->AddRef();
        return D3D_OK;
    }

    HRESULT SetTechnique(D3DXHANDLE handle) override {
        const Node* n = Find(handle);
        if (!n || n->kind != Node::kTechnique) return D3DERR_INVALIDCALL;
        technique_ = static_cast<int32_t>(n->i);
        return D3D_OK;
    }
    D3DXHANDLE GetCurrentTechnique() override {
        return technique_ >= 0 ? GetTechnique(static_cast<UINT>(technique_)) : nullptr;
    }
    // Checks each pass's shaders against the device caps, then that its program linked. Failures
    // return E_FAIL; D3DERR_INVALIDCALL is kept for a bad handle.
    HRESULT ValidateTechnique(D3DXHANDLE handle) override {
        const Node* n = Find(handle);
        if (!n || n->kind != Node::kTechnique) return D3DERR_INVALIDCALL;
        const Technique& t = model_.techniques[n->i];
        for (uint32_t p = 0; p < t.passes.size(); ++p) {
            for (int32_t s : {t.passes[p].vertexShader, t.passes[p].pixelShader}) {
                // A negative index means the pass has no shader of this kind.
                if (s < 0) continue;
                const DWORD version = model_.shaders[s].version;
                const DWORD have = model_.shaders[s].IsPixel() ? caps_.PixelShaderVersion
                                                               : caps_.VertexShaderVersion;
                // The high word of a Direct3D 9 shader version tells vertex from pixel shaders and
                // must be equal; the low word holds major and minor. A device with 0xFFFF0300
                // takes a pixel shader of 0xFFFF0200, since 0x0300 is not below 0x0200, but the
                // reverse fails.
                if ((have >> 16) != (version >> 16) || (have & 0xFFFF) < (version & 0xFFFF))
                    return E_FAIL;
            }
            if (!programs_[n->i][p]->Linked(nullptr)) return E_FAIL;
        }
        return D3D_OK;
    }
    BOOL IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique) override {
        const Node* p = Find(parameter);
        const Node* t = Find(technique);
        if (!p || !t || p->kind != Node::kParameter || t->kind != Node::kTechnique) return FALSE;
        const auto& used = model_.techniques[t->i].usedParameters;
        // The binary search needs usedParameters sorted by ascending parameter index.
        return std::binary_search(used.begin(), used.end(), p->i) ? TRUE : FALSE;
    }

    // Clears the current pass, so Commit does nothing until Pass picks one. The flags argument is
    // ignored.
    HRESULT Begin(UINT* passes, DWORD) override {
        if (technique_ < 0) return D3DERR_INVALIDCALL;
        begun_ = true;
        pass_ = -1;
        if (passes) *passes = static_cast<UINT>(model_.techniques[technique_].passes.size());
        return D3D_OK;
    }
    // Makes a pass current: applies it to the device, then gives its program to the host. begun_
    // is tested first because Begin sets it only with a technique chosen, which keeps technique_
    // from being -1 in the index.
    HRESULT Pass(UINT index) override {
        if (!begun_ || index >= model_.techniques[technique_].passes.size())
            return D3DERR_INVALIDCALL;
        pass_ = static_cast<int32_t>(index);
        // The stamp 0 lies below every entry in changed_, as those start at 1, so here each
        // parameter counts as changed. Commit passes the last applied stamp instead.
        ApplyPass(device_, model_, {values_, textures_, changed_}, technique_, index, 0);
        committed_ = stamp_;
        // The host gets a bare pointer while programs_ keeps ownership, so LeaveDevice has to take
        // it back before the program goes away.
        host_->SetEffectPass(programs_[technique_][index].get());
        return D3D_OK;
    }
    HRESULT BeginPass(UINT index) override { return Pass(index); }
    // Between Begin and the first Pass this succeeds without applying anything, because Commit
    // returns early.
    HRESULT CommitChanges() override {
        if (!begun_) return D3DERR_INVALIDCALL;
        Commit();
        return D3D_OK;
    }
    // Leaves pass_ and the host's program as they are; the next Pass replaces them and End clears
    // them.
    HRESULT EndPass() override { return begun_ ? D3D_OK : D3DERR_INVALIDCALL; }
    HRESULT End() override {
        if (!begun_) return D3DERR_INVALIDCALL;
        begun_ = false;
        pass_ = -1;
        LeaveDevice();
        return D3D_OK;
    }
    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }

  protected:
    // The order matters. LeaveDevice compares against programs_, so it runs while they still
    // exist. The programs are cleared by hand because members are destroyed only after this body,
    // when the device reference would already be gone.
    ~Effect() override {
        LeaveDevice();
        for (auto& list : textures_)
            for (IDirect3DBaseTexture9* t : list)
                if (t) t->Release();
        host_->PrepareOpenGL();  // programs are deleted in the device's context
        programs_.clear();
        device_->Release();
    }

  private:
    // Clears the host's pass only if it is one of this effect's programs, so ending or destroying
    // this effect does not disturb a pass another effect has set.
    void LeaveDevice() {
        for (const auto& list : programs_)
            for (const auto& program : list)
                if (host_->GetEffectPass() == program.get()) host_->SetEffectPass(nullptr);
    }

    // Turns a handle into its node, or null. The pointer is looked up by address in given_ and not
    // read as a Node until it is found there. Anything else is read as a zero-terminated name, so
    // SetFloat can take a parameter's name directly. A parameter wins over a technique of the same
    // name.
    const Node* Find(D3DXHANDLE handle) {
        if (!handle) return nullptr;
        const Node* n = reinterpret_cast<const Node*>(handle);
        if (given_.count(n)) return n;
        // Not a handle of ours: a name of a top-level parameter or a technique.
        if (D3DXHANDLE p = GetParameterByName(nullptr, handle)) return reinterpret_cast<const Node*>(p);
        if (D3DXHANDLE t = GetTechniqueByName(handle)) return reinterpret_cast<const Node*>(t);
        return nullptr;
    }
    // Gives equal nodes one shared address, so asking twice for the same object returns the same
    // handle and repeated lookups do not grow the map. The unique_ptr keeps that address fixed
    // while entries are added, and nodes live until the effect is destroyed.
    D3DXHANDLE Make(const Node& node) {
        const auto key = std::make_tuple(node.kind, node.owner, node.i, node.j, node.k, node.element);
        auto found = nodes_.find(key);
        if (found == nodes_.end()) {
            found = nodes_.emplace(key, std::make_unique<Node>(node)).first;
            given_.insert(found->second.get());
        }
        return reinterpret_cast<D3DXHANDLE>(found->second.get());
    }
    // Picks the list by owner, not kind, so an annotation node leads to the list that contains it.
    // The default case is a pass, the one owner that needs j as well.
    const std::vector<Annotation>* AnnotationsOf(const Node& n) const {
        switch (n.owner) {
            case Node::kParameter: return &model_.parameters[n.i].annotations;
            case Node::kTechnique: return &model_.techniques[n.i].annotations;
            default: return &model_.techniques[n.i].passes[n.j].annotations;
        }
    }
    // Callers must have ruled out techniques and passes first, since any node that is not a
    // parameter is treated as an annotation. The result is the whole value even for an element;
    // Words narrows it down.
    const Value* ValueOf(const Node& n) const {
        return n.kind == Node::kParameter ? &values_[n.i] : &AnnotationsOf(n)->at(n.k).value;
    }
    // Parameters only: annotations are read-only.
    Value* Writable(D3DXHANDLE handle) {
        const Node* n = Find(handle);
        // A non-null result means that Find on the same handle succeeds and yields a parameter.
        // The setters rely on this when they use the node without testing it again.
        return n && n->kind == Node::kParameter ? &values_[n->i] : nullptr;
    }
    // Gives the range of words a node covers. Element 2 of an array of four-word vectors starts at
    // 2 * 4 = 8 and covers 4 words; with element -1 the range is every word of the value.
    void Words(const Node& n, uint32_t* first, uint32_t* count) const {
        const Value& v = *ValueOf(n);
        *first = n.element < 0 ? 0 : static_cast<uint32_t>(n.element) * v.WordsPerElement();
        *count = n.element < 0 ? static_cast<uint32_t>(v.words.size()) : v.WordsPerElement();
    }
    // Every setter must call this after writing. Without a new stamp, Commit would pass ApplyPass
    // a stamp no lower than the parameter's own, and the write would look already applied.
    void Touch(uint32_t parameter) { changed_[parameter] = ++stamp_; }

    HRESULT SetFloats(D3DXHANDLE h, float value) { return SetFloatList(h, &value, 1); }
    // The shared path of the float, vector and matrix setters. It converts each float to the
    // parameter's type and stops at the end of the value or element. Surplus input is dropped and
    // missing input leaves old words in place, both with D3D_OK.
    HRESULT SetFloatList(D3DXHANDLE h, const float* values, UINT count) {
        Value* v = Writable(h);
        if (!v || !values || !v->IsNumeric()) return D3DERR_INVALIDCALL;
        const Node* n = Find(h);
        uint32_t first, total;
        Words(*n, &first, &total);
        for (UINT i = 0; i < std::min(count, total); ++i)
            v->words[first + i] = FloatToWord(v->type, values[i]);
        Touch(n->i);
        return D3D_OK;
    }
    // Writes only as many floats as the value or element has and leaves the rest of the buffer
    // alone. GetVector and GetMatrix therefore zero their buffers beforehand.
    HRESULT GetFloats(D3DXHANDLE h, float* values, UINT count) {
        const Node* n = Find(h);
        if (!values || !n || (n->kind != Node::kParameter && n->kind != Node::kAnnotation))
            return D3DERR_INVALIDCALL;
        const Value* v = ValueOf(*n);
        if (!v->IsNumeric()) return D3DERR_INVALIDCALL;
        uint32_t first, total;
        Words(*n, &first, &total);
        for (UINT i = 0; i < std::min(count, total); ++i)
            values[i] = WordToFloat(v->type, v->words[first + i]);
        return D3D_OK;
    }

    // Holds a reference from the constructor until the end of the destructor.
    IDirect3DDevice9* device_;
    // Not reference counted here. The destructor makes its last call on the host before it
    // releases the device.
    EffectHost* host_;
    Model model_;
    // Read once at construction; ValidateTechnique compares shader versions with it.
    D3DCAPS9 caps_{};
    // The current values. Setters change these and leave the starting values in model_ untouched.
    std::vector<Value> values_;
    std::vector<std::vector<IDirect3DBaseTexture9*>> textures_;
    std::vector<uint64_t> changed_;
    // stamp_ is the number of the latest write, and committed_ is its value when the pass was last
    // applied.
    uint64_t stamp_ = 1, committed_ = 0;
    std::map<std::tuple<Node::Kind, Node::Kind, uint32_t, uint32_t, uint32_t, int32_t>,
             std::unique_ptr<Node>>
        nodes_;
    // The addresses of all nodes in nodes_, which let Find test a pointer without following it.
    std::set<const Node*> given_;
    // Indexed by technique, then pass, in model order.
    std::vector<std::vector<std::unique_ptr<PassProgram>>> programs_;
    // -1 means none chosen. Begin and End reset pass_, while the technique stays selected.
    int32_t technique_ = -1, pass_ = -1;
    bool begun_ = false;
};

}  // namespace

}  // namespace kivo::d3d::fx

// Builds an effect from either a prepared payload or effect source text, links every pass, and
// hands it out only if all of that succeeds. On failure *effect stays null, and the reading,
// parsing and linking failures also fill errors.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length,
                         const D3DXMACRO* defines, ID3DXInclude* include, DWORD, void* pool,
                         ID3DXEffect** effect, ID3DXBuffer** errors) {
    using namespace kivo::d3d::fx;
    // Both outputs are cleared before any work, so an early return leaves no stale pointer with
    // the caller.
    if (errors) *errors = nullptr;
    if (!effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    kivo::d3d::EffectHost* host = device ? kivo::d3d::GetEffectHost(device) : nullptr;
    // Null data passes this test only with length 0. Effect pools are refused outright.
    if (!host || (!data && length) || pool) return D3DERR_INVALIDCALL;
    Model model;
    std::string messages;
    if (IsPayload(data, length)) {
        if (!ReadPayload(data, length, &model, &messages)) {
            SetErrors("effect: " + messages + "\n", errors);
            return E_FAIL;
        }
    } else {
        // A list whose first Name is null is empty and therefore accepted. Only source text gets
        // this check; a payload ignores defines and include.
        if (defines && defines[0].Name) {
            SetErrors("effect: macro definitions are not supported\n", errors);
            return E_FAIL;
        }
        if (!ParseEffect(static_cast<const char*>(data), length, include, &model, &messages)) {
            SetErrors(messages, errors);
            return E_FAIL;
        }
    }
    auto* created = new Effect(device, host, std::move(model));
    if (!created->LinkPasses(&messages)) {
        // Release rather than delete, since the destructor is protected. It also frees the
        // programs that did link.
        created->Release();
        SetErrors(messages, errors);
        return E_FAIL;
    }
    // A new effect starts on its first technique.
    if (D3DXHANDLE first = created->GetTechnique(0)) created->SetTechnique(first);
    *effect = created;
    return D3D_OK;
}
