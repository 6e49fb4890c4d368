// The compiled form of an effect: the model written field by field, little-endian.
//
//   "KFX1", then parameters, shaders, techniques, each a u32 count and its records;
//   strings are a u32 length and bytes; lists a u32 count and items.
// A compiled file may reach us without its source, so the reader trusts nothing: every count is
// checked against the bytes left before anything is allocated, and every index against its list.
#include <cstring>

#include "platform/d3d9/D3DXEffectModel.h"

namespace kivo::d3d::fx {
namespace {

// The four bytes have no terminating zero, so they are copied and compared by an explicit length
// of 4.
constexpr char kMagic[4] = {'K', 'F', 'X', '1'};

// Each method appends to bytes what the Reader method of the same name takes back. The stream
// carries no field tags, so a field added or moved here must change in the same place in Reader,
// or everything after it is read out of step.
class Writer {
  public:
    void U32(uint32_t v) {
        // Shifting puts the lowest byte first whatever the host's byte order: 0x01020304 goes out
        // as 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // The cast keeps the bits, so an index of -1 travels as FF FF FF FF and Reader::I32 restores
    // it.
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void String(const std::string& s) {
        U32(static_cast<uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    void Words(const std::vector<uint32_t>& words) {
        U32(static_cast<uint32_t>(words.size()));
        for (uint32_t w : words) U32(w);
    }
    void Value_(const Value& v) {
        U32(v.type);
        U32(v.rows);
        U32(v.columns);
        U32(v.elements);
        Words(v.words);
        U32(static_cast<uint32_t>(v.strings.size()));
        for (const std::string& s : v.strings) String(s);
    }
    void Annotations(const std::vector<Annotation>& annotations) {
        U32(static_cast<uint32_t>(annotations.size()));
        for (const Annotation& a : annotations) {
            String(a.name);
            Value_(a.value);
        }
    }
    void States(const std::vector<State>& states) {
        U32(static_cast<uint32_t>(states.size()));
        for (const State& s : states) {
            U32(s.kind);
            U32(s.stage);
            U32(s.type);
            U32(s.value);
            I32(s.parameter);
        }
    }
    std::vector<uint8_t> bytes;
};

// A cursor over bytes it does not own, which must outlive it. A method that returns false leaves
// the cursor where it stopped and its target partly filled, so callers give up at the first false
// and ReadPayload clears the model.
class Reader {
  public:
    Reader(const uint8_t* data, size_t length) : p_(data), left_(length) {}

    bool U32(uint32_t* v) {
        // Testing before subtracting keeps the unsigned left_ from wrapping.
        if (left_ < 4) return false;
        *v = uint32_t{p_[0]} | uint32_t{p_[1]} << 8 | uint32_t{p_[2]} << 16 | uint32_t{p_[3]} << 24;
        p_ += 4;
        left_ -= 4;
        return true;
    }
    bool I32(int32_t* v) {
        uint32_t u;
        if (!U32(&u)) return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    // A count of items of at least minBytes each that the rest can hold.
    bool Count(uint32_t* count, size_t minBytes) {
        // Dividing avoids the overflow that count * minBytes could have. With 100 bytes left after
        // the count and items of at least 28, up to 3 are accepted. This only bounds the
        // allocation; items of variable length still check their own reads.
        return U32(count) && *count <= left_ / minBytes;
    }
    bool String(std::string* s) {
        uint32_t n;
        if (!Count(&n, 1)) return false;
        s->assign(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        left_ -= n;
        return true;
    }
    bool Words(std::vector<uint32_t>* words) {
        uint32_t n;
        if (!Count(&n, 4)) return false;
        words->resize(n);
        // The results can be ignored because Count has already made sure that 4 * n bytes are
        // left.
        for (uint32_t& w : *words) U32(&w);
        return true;
    }
    bool Value_(Value* v) {
        uint32_t type, n;
        // The type is checked as a plain number before it is cast to the enum. Each string takes
        // at least the 4 bytes of its length, hence the minimum for the last count.
        if (!U32(&type) || type > D3DXPT_SAMPLERCUBE || !U32(&v->rows) || !U32(&v->columns) ||
            !U32(&v->elements) || !Words(&v->words) || !Count(&n, 4))
            return false;
        v->type = static_cast<D3DXPARAMETER_TYPE>(type);
        v->strings.resize(n);
        for (std::string& s : v->strings)
            if (!String(&s)) return false;
        // The value must be what its shape says.
        if (v->rows < 1 || v->rows > 4 || v->columns < 1 || v->columns > 4 ||
            v->elements > 65536)
            return false;
        // Words belong only to numeric values and strings only to string values, in exactly the
        // number the shape gives. A texture or sampler value must therefore arrive with both lists
        // empty.
        const size_t words = v->IsNumeric() ? size_t{v->Count()} * v->WordsPerElement() : 0;
        const size_t strings = v->type == D3DXPT_STRING ? v->Count() : 0;
        return v->words.size() == words && v->strings.size() == strings;
    }
    bool Annotations(std::vector<Annotation>* annotations) {
        uint32_t n;
        // The smallest annotation is 28 bytes: 4 for the length of its name and 24 for the six u32
        // of an empty value (type, rows, columns, elements and two counts).
        if (!Count(&n, 28)) return false;
        annotations->resize(n);
        for (Annotation& a : *annotations)
            if (!String(&a.name) || !Value_(&a.value) ||
                !(a.value.IsNumeric() || a.value.type == D3DXPT_STRING))
                return false;
        return true;
    }
    bool States(std::vector<State>* states, size_t parameters) {
        uint32_t n;
        // A state is always five u32, so 20 bytes is its exact size.
        if (!Count(&n, 20)) return false;
        states->resize(n);
        for (State& s : *states) {
            uint32_t kind;
            if (!U32(&kind) || kind > State::kTexture || !U32(&s.stage) || s.stage >= 8 ||
                !U32(&s.type) || !U32(&s.value) || !I32(&s.parameter))
                return false;
            s.kind = static_cast<State::Kind>(kind);
            // -1 means that the state names no parameter and uses its literal value; anything
            // lower is refused. The sign is tested before the cast to size_t, which would turn a
            // negative index into a huge one.
            if (s.parameter < -1 || (s.parameter >= 0 && static_cast<size_t>(s.parameter) >= parameters))
                return false;
            // A texture state must name a parameter, and its type is not checked. For the other
            // kinds the type is bounded: a render state may go up to 255, the rest up to 13.
            if (s.kind == State::kTexture ? s.parameter < 0
                                          : s.type >= (s.kind == State::kRender ? 256u : 14u))
                return false;
        }
        return true;
    }
    // Ascending indices below limit.
    bool Indices(std::vector<uint32_t>* indices, size_t limit) {
        // Strictly ascending order also rules out duplicates: 2, 5, 5 fails at the third item. The
        // lists NoteUses builds from a std::set have this form already.
        if (!Words(indices)) return false;
        for (size_t i = 0; i < indices->size(); ++i)
            if ((*indices)[i] >= limit || (i > 0 && (*indices)[i] <= (*indices)[i - 1]))
                return false;
        return true;
    }
    size_t Left() const { return left_; }

  private:
    const uint8_t* p_;
    size_t left_;
};

// A state takes its value from the parameter it names: a texture state from a texture, any other
// from the first word of a numeric value.
bool StatesNameUsableParameters(const std::vector<State>& states, const Model& model) {
    // Indexes the parameters without a range check, so the states must have passed Reader::States
    // with the same parameter count. All parameters must be read by then, because their values are
    // inspected here.
    for (const State& s : states) {
        if (s.parameter < 0) continue;
        const Value& v = model.parameters[static_cast<size_t>(s.parameter)].value;
        if (s.kind == State::kTexture ? !v.IsTexture() || v.Count() < 1
                                      : !v.IsNumeric() || v.words.empty())
            return false;
    }
    return true;
}

// The order is parameters, shaders, techniques, because each section's indices are checked against
// the lists read before it.
bool ReadModel(Reader& r, Model* model) {
    uint32_t n;
    if (!r.Count(&n, 40)) return false;
    model->parameters.resize(n);
    for (Parameter& p : model->parameters) {
        uint32_t set;
        // The states are checked against n, the full count, so a sampler's state may name a
        // parameter that comes later in the file. What kind of parameter it names can only be
        // tested once all are read, at the end.
        if (!r.String(&p.name) || !r.String(&p.semantic) || !r.Value_(&p.value) ||
            !r.U32(&set) || set > kSamplerRegister || !r.U32(&p.registerIndex) ||
            !r.Annotations(&p.annotations) || !r.States(&p.samplerStates, n))
            return false;
        p.registerSet = static_cast<RegisterSet>(set);
        // The sum is made in 64 bits so that a huge registerIndex cannot wrap past the limits
        // below. Four rows at vertex register 252 end at 256 and pass; at 253 they are refused.
        const uint64_t rows = uint64_t{p.value.rows} * p.value.Count();
        if ((set == kVertexConstants && (p.value.type != D3DXPT_FLOAT ||
                                         p.registerIndex + rows > 256)) ||
            (set == kPixelConstants && (p.value.type != D3DXPT_FLOAT ||
                                        p.registerIndex + rows > 224)) ||
            (set == kSamplerRegister && (!p.value.IsSampler() || p.registerIndex >= 8)))
            return false;
        // A sampler may carry sampler and texture states, but no render states.
        for (const State& s : p.samplerStates)
            if (s.kind == State::kRender) return false;
    }
    if (!r.Count(&n, 16)) return false;
    model->shaders.resize(n);
    for (Shader& s : model->shaders) {
        if (!r.String(&s.name) || !r.U32(&s.version) || !r.String(&s.glsl) ||
            !r.Indices(&s.parameters, model->parameters.size()))
            return false;
        // The high word of a Direct3D shader version tells its stage: 0xFFFE for vertex, 0xFFFF
        // for pixel.
        if ((s.version >> 16) != 0xFFFE && (s.version >> 16) != 0xFFFF) return false;
    }
    if (!r.Count(&n, 16)) return false;
    model->techniques.resize(n);
    for (Technique& t : model->techniques) {
        uint32_t passes;
        // The smallest pass is 20 bytes: two empty strings or lists, two shader indices and an
        // empty state list.
        if (!r.String(&t.name) || !r.Annotations(&t.annotations) || !r.Count(&passes, 20))
            return false;
        t.passes.resize(passes);
        for (Pass& p : t.passes) {
            if (!r.String(&p.name) || !r.Annotations(&p.annotations) ||
                !r.I32(&p.vertexShader) || !r.I32(&p.pixelShader) ||
                !r.States(&p.states, model->parameters.size()))
                return false;
            // -1 stands for no shader in that stage. This range check has to come before the stage
            // check below, which indexes the shaders.
            for (int32_t shader : {p.vertexShader, p.pixelShader})
                if (shader < -1 || (shader >= 0 && static_cast<size_t>(shader) >= model->shaders.size()))
                    return false;
            if ((p.vertexShader >= 0 && model->shaders[p.vertexShader].IsPixel()) ||
                (p.pixelShader >= 0 && !model->shaders[p.pixelShader].IsPixel()))
                return false;
        }
        if (!r.Indices(&t.usedParameters, model->parameters.size())) return false;
        for (const Pass& p : t.passes)
            if (!StatesNameUsableParameters(p.states, *model)) return false;
    }
    for (const Parameter& p : model->parameters)
        if (!StatesNameUsableParameters(p.samplerStates, *model)) return false;
    // Bytes left over after the last technique also make the file invalid.
    return r.Left() == 0;
}

}  // namespace

// Must write the fields in the order ReadModel takes them. Nothing is validated or derived here:
// the parameter lists of shaders and techniques go out as they stand, so they must be filled
// beforehand.
std::vector<uint8_t> WritePayload(const Model& model) {
    Writer w;
    w.bytes.assign(kMagic, kMagic + 4);
    w.U32(static_cast<uint32_t>(model.parameters.size()));
    for (const Parameter& p : model.parameters) {
        w.String(p.name);
        w.String(p.semantic);
        w.Value_(p.value);
        w.U32(p.registerSet);
        w.U32(p.registerIndex);
        w.Annotations(p.annotations);
        w.States(p.samplerStates);
    }
    w.U32(static_cast<uint32_t>(model.shaders.size()));
    for (const Shader& s : model.shaders) {
        w.String(s.name);
        w.U32(s.version);
        w.String(s.glsl);
        w.Words(s.parameters);
    }
    w.U32(static_cast<uint32_t>(model.techniques.size()));
    for (const Technique& t : model.techniques) {
        w.String(t.name);
        w.Annotations(t.annotations);
        w.U32(static_cast<uint32_t>(t.passes.size()));
        for (const Pass& p : t.passes) {
            w.String(p.name);
            w.Annotations(p.annotations);
            w.I32(p.vertexShader);
            w.I32(p.pixelShader);
            w.States(p.states);
        }
        w.Words(t.usedParameters);
    }
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // buffer would be copied.
    return std::move(w.bytes);
}

bool IsPayload(const void* data, size_t length) {
    // Only the first four bytes are looked at, so true says nothing about the rest of the data.
    return data && length >= 4 && std::memcmp(data, kMagic, 4) == 0;
}

bool ReadPayload(const void* data, size_t length, Model* model, std::string* error) {
    *model = Model();
    if (!IsPayload(data, length)) {
        if (error) *error = "not a compiled effect";
        return false;
    }
    // IsPayload has established that there are at least 4 bytes, so the length left cannot wrap.
    Reader r(static_cast<const uint8_t*>(data) + 4, length - 4);
    // UsesAreValid runs only on a completely read model. It adds the check that each shader can
    // use the parameters it lists. On either failure the partly filled model is cleared, so the
    // caller gets an empty one.
    if (!ReadModel(r, model) || !UsesAreValid(*model)) {
        *model = Model();
        if (error) *error = "compiled effect is damaged";
        return false;
    }
    return true;
}

}  // namespace kivo::d3d::fx
