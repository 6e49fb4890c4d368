// Effect source text to the effect model, with every check the runtimes rely on.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/D3DXEffectLexer.h"
#include "platform/d3d9/D3DXEffectModel.h"
#include "platform/d3d9/D3DXEffectStates.h"

namespace kivo::d3d::fx {
namespace {

// Bounds what a declaration can allocate: float4x4 with 65536 elements takes 65536 x 16 = 1048576
// words.
constexpr uint32_t kMaxElements = 65536;
// The sampler count limits both sampler registers and the stage index of states in passes.
constexpr uint32_t kVertexConstantCount = 256, kPixelConstantCount = 224, kSamplerCount = 8;

struct TypeName {
    D3DXPARAMETER_TYPE type;
    uint32_t rows, columns;
};

// Object types match by their full name. Number types match a prefix and then a size: "float"
// gives 1 x 1, "float3" 1 row of 3 columns, "float4x3" 4 rows of 3 columns. Sizes run from 1 to 4,
// so "float5" is refused, and out is left alone on failure.
bool FindType(const std::string& name, TypeName* out) {
    static const struct {
        const char* name;
        D3DXPARAMETER_TYPE type;
    } kObjects[] = {
        {"string", D3DXPT_STRING},       {"texture", D3DXPT_TEXTURE},
        {"texture2D", D3DXPT_TEXTURE2D}, {"textureCUBE", D3DXPT_TEXTURECUBE},
        {"sampler", D3DXPT_SAMPLER},     {"sampler2D", D3DXPT_SAMPLER2D},
        {"samplerCUBE", D3DXPT_SAMPLERCUBE},
    };
    for (const auto& o : kObjects)
        if (name == o.name) {
            *out = {o.type, 1, 1};
            return true;
        }
    static const struct {
        const char* prefix;
        D3DXPARAMETER_TYPE type;
    } kNumbers[] = {{"bool", D3DXPT_BOOL}, {"int", D3DXPT_INT}, {"float", D3DXPT_FLOAT}};
    for (const auto& n : kNumbers) {
        const size_t length = std::strlen(n.prefix);
        // No prefix begins another one, so the first that matches settles the result, even when
        // the rest of the name is wrong.
        if (name.compare(0, length, n.prefix) != 0) continue;
        const std::string rest = name.substr(length);
        auto digit = [](char c) { return c >= '1' && c <= '4'; };
        if (rest.empty()) *out = {n.type, 1, 1};
        else if (rest.size() == 1 && digit(rest[0]))
            *out = {n.type, 1, static_cast<uint32_t>(rest[0] - '0')};
        else if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2]))
            *out = {n.type, static_cast<uint32_t>(rest[0] - '0'),
                    static_cast<uint32_t>(rest[2] - '0')};
        else return false;
        return true;
    }
    return false;
}

// Matches exact names only. The pixel versions carry 0xFFFF in their high word, which is what
// Shader::IsPixel tests later.
bool ProfileVersion(const std::string& profile, DWORD* version) {
    static const struct {
        const char* name;
        DWORD version;
    } kProfiles[] = {
        {"vs_1_1", D3DVS_VERSION(1, 1)}, {"vs_2_0", D3DVS_VERSION(2, 0)},
        {"vs_3_0", D3DVS_VERSION(3, 0)}, {"ps_1_1", D3DPS_VERSION(1, 1)},
        {"ps_1_2", D3DPS_VERSION(1, 2)}, {"ps_1_3", D3DPS_VERSION(1, 3)},
        {"ps_1_4", D3DPS_VERSION(1, 4)}, {"ps_2_0", D3DPS_VERSION(2, 0)},
        {"ps_3_0", D3DPS_VERSION(3, 0)},
    };
    for (const auto& p : kProfiles)
        if (profile == p.name) {
            *version = p.version;
            return true;
        }
    return false;
}

// A recursive descent parser that looks at most one token ahead. Parameters and shaders are looked
// up among those already stored, so a name has to be declared above its first use. Failure is kept
// in the lexer: methods returning bool pass false up, and the void ones are followed by a test of
// Failed().
class Parser {
  public:
    Parser(Lexer& lexer, Model& model) : lex_(lexer), model_(model) {}

    bool Run() {
        while (!lex_.Failed()) {
            const Token t = lex_.Next();
            if (t.kind == Token::kEnd) break;
            if (t.kind != Token::kIdentifier) {
                Fail(t, "declaration expected");
                break;
            }
            // These calls return nothing; a failure inside them ends the loop through Failed().
            if (t.text == "technique") Technique_(t);
            else if (t.text == "shader") Shader_(t);
            else Declaration(t);
        }
        return !lex_.Failed();
    }

  private:
    // Keeps the first message only. After an error the lexer hands out kEnd, which would otherwise
    // add a misleading "expected" message at each level on the way out.
    void Fail(const Token& at, const std::string& message) {
        if (!lex_.Failed()) lex_.Error(at.where, message);
    }
    // Consumes the token even when it does not match, so this is for required punctuation; Accept
    // leaves a mismatch in place for optional parts.
    bool Expect(const char* punct) {
        const Token t = lex_.Next();
        if (t.kind == Token::kPunct && t.text == punct) return true;
        Fail(t, std::string("'") + punct + "' expected");
        return false;
    }
    bool Accept(const char* punct) {
        const Token t = lex_.Peek();
        if (t.kind != Token::kPunct || t.text != punct) return false;
        lex_.Next();
        return true;
    }
    bool Name(std::string* name) {
        const Token t = lex_.Next();
        if (t.kind != Token::kIdentifier) {
            Fail(t, "name expected");
            return false;
        }
        *name = t.text;
        return true;
    }
    // Base 0 reads "0x10" as 16 and "010" as 8. Leftover characters, as in "1.5", refuse the
    // number.
    bool Unsigned(uint32_t* value) {
        const Token t = lex_.Next();
        char* end = nullptr;
        errno = 0;
        const unsigned long v =
            t.kind == Token::kNumber ? std::strtoul(t.text.c_str(), &end, 0) : 0;
        // The kind is tested first because end stays null for other tokens. Where unsigned long
        // has 64 bits errno does not catch values above 32 bits, hence the last test.
        if (t.kind != Token::kNumber || *end || errno || v > 0xFFFFFFFFul) {
            Fail(t, "whole number expected");
            return false;
        }
        *value = static_cast<uint32_t>(v);
        return true;
    }
    // The index is what states store as their reference, so parameters may only be appended, not
    // reordered or removed, while parsing.
    int32_t FindParameter(const std::string& name) const {
        for (size_t i = 0; i < model_.parameters.size(); ++i)
            if (model_.parameters[i].name == name) return static_cast<int32_t>(i);
        return -1;
    }
    int32_t FindShader(const std::string& name) const {
        for (size_t i = 0; i < model_.shaders.size(); ++i)
            if (model_.shaders[i].name == name) return static_cast<int32_t>(i);
        return -1;
    }

    // "[n]" after a name, when present.
    bool ArraySize(uint32_t* elements) {
        *elements = 0;
        // Without brackets elements stays 0, which keeps a plain value apart from an array of one;
        // Value::Count gives 1 for both.
        if (!Accept("[")) return true;
        const Token at = lex_.Peek();
        if (!Unsigned(elements) || !Expect("]")) return false;
        if (*elements == 0 || *elements > kMaxElements) {
            Fail(at, "array size out of range");
            return false;
        }
        return true;
    }

    // One number, string or boolean of a value of the given type.
    bool Item(const Value& v, std::vector<uint32_t>* words, std::vector<std::string>* strings) {
        const Token t = lex_.Next();
        if (v.type == D3DXPT_STRING) {
            if (t.kind != Token::kString) {
                Fail(t, "string expected");
                return false;
            }
            strings->push_back(t.text);
            return true;
        }
        // The words become the bits of the target type: "true" is 0x3F800000 for a float and 1 for
        // an int or bool.
        if (t.kind == Token::kIdentifier && (t.text == "true" || t.text == "false")) {
            const bool b = t.text == "true";
            float f = b ? 1.0f : 0.0f;
            uint32_t w = b;
            if (v.type == D3DXPT_FLOAT) std::memcpy(&w, &f, 4);
            words->push_back(w);
            return true;
        }
        bool negative = false;
        Token n = t;
        // The lexer delivers a minus as its own token, so the number is the one behind it.
        if (t.kind == Token::kPunct && t.text == "-") {
            negative = true;
            n = lex_.Next();
        }
        if (n.kind != Token::kNumber) {
            Fail(n, "number expected");
            return false;
        }
        std::string text = n.text;
        // Drops the suffix of "1.5f", but not the last digit of a hex number: "0x1f" has to stay
        // 31.
        if (!text.empty() && (text.back() == 'f' || text.back() == 'F') &&
            text.find_first_of("xX") == std::string::npos)
            text.pop_back();
        char* end = nullptr;
        errno = 0;
        if (v.type == D3DXPT_FLOAT) {
            float f = std::strtof(text.c_str(), &end);
            if (*end || text.empty()) {
                Fail(n, "number expected");
                return false;
            }
            if (negative) f = -f;
            uint32_t w;
            std::memcpy(&w, &f, 4);
            words->push_back(w);
            return true;
        }
        // The upper limit lets a full 32-bit pattern such as 0xFF00FF00 through, which the cast
        // below keeps bit for bit; -1 becomes 0xFFFFFFFF. A bool stores 1 for any nonzero number.
        const long long i = std::strtoll(text.c_str(), &end, 0);
        if (*end || text.empty() || errno || i > 0xFFFFFFFFll) {
            Fail(n, "whole number expected");
            return false;
        }
        const int64_t signedValue = negative ? -i : i;
        words->push_back(v.type == D3DXPT_BOOL ? (signedValue != 0)
                                               : static_cast<uint32_t>(signedValue));
        return true;
    }

    // A braced list (nested braces flattened) or a single item.
    bool Items(const Value& v, std::vector<uint32_t>* words, std::vector<std::string>* strings) {
        // Braces only group: {{1, 0}, {0, 1}} gives the same four words as {1, 0, 0, 1}. Whether
        // the number of items fits is left to Initializer. A comma must be followed by another
        // item, so a trailing one is refused.
        if (!Accept("{")) return Item(v, words, strings);
        if (Accept("}")) return true;
        do {
            if (!Items(v, words, strings)) return false;
        } while (Accept(","));
        return Expect("}");
    }

    // "= initializer" of a number or string value; zeros or empty strings without one.
    bool Initializer(const Token& at, Value* v) {
        const uint32_t count = v->Count();
        // Numbers and strings get their full count of zeros or empty strings here, so their
        // storage matches their size with or without an initial value. Textures and samplers store
        // nothing.
        if (!Accept("=")) {
            if (v->type == D3DXPT_STRING) v->strings.assign(count, std::string());
            else if (v->IsNumeric()) v->words.assign(size_t{count} * v->WordsPerElement(), 0);
            return true;
        }
        if (!v->IsNumeric() && v->type != D3DXPT_STRING) {
            Fail(at, "this type takes no initial value");
            return false;
        }
        if (!Items(*v, &v->words, &v->strings)) return false;
        // A string counts one item per element, a number rows x columns: float4 with 2 elements
        // wants 8.
        const size_t want = v->type == D3DXPT_STRING ? count : size_t{count} * v->WordsPerElement();
        const size_t got = v->type == D3DXPT_STRING ? v->strings.size() : v->words.size();
        // The count must match exactly. A single number is not spread, so float3 with "= 1" fails
        // with 1 item where 3 are expected.
        if (got != want) {
            Fail(at, "initial value has " + std::to_string(got) + " items, " +
                         std::to_string(want) + " expected");
            return false;
        }
        return true;
    }

    // Annotations are optional; without "<" the list stays as it was. At the end of the text the
    // loop stops because kEnd is not an identifier and fails as a type.
    bool Annotations(std::vector<Annotation>* annotations) {
        if (!Accept("<")) return true;
        while (!Accept(">")) {
            const Token typeToken = lex_.Next();
            TypeName type{};
            if (typeToken.kind != Token::kIdentifier || !FindType(typeToken.text, &type) ||
                !(type.type == D3DXPT_STRING || type.type == D3DXPT_BOOL ||
                  type.type == D3DXPT_INT || type.type == D3DXPT_FLOAT)) {
                Fail(typeToken, "annotation type expected");
                return false;
            }
            Annotation a;
            a.value.type = type.type;
            a.value.rows = type.rows;
            a.value.columns = type.columns;
            if (!Name(&a.name) || !ArraySize(&a.value.elements)) return false;
            for (const Annotation& other : *annotations)
                if (other.name == a.name) {
                    Fail(typeToken, "annotation " + a.name + " given twice");
                    return false;
                }
            // An annotation must have a value, unlike a parameter, so "int a;" is refused here. An
            // empty text, as at the end of the source, goes on to the checks below.
            if (!lex_.Peek().text.empty() && lex_.Peek().text != "=") {
                Fail(lex_.Peek(), "'=' expected");
                return false;
            }
            if (!Initializer(typeToken, &a.value) || !Expect(";")) return false;
            annotations->push_back(std::move(a));
        }
        return true;
    }

    // "<Name>" or "(Name)" naming a parameter; its index.
    bool ParameterReference(int32_t* index) {
        // The opening sign decides which closing one is required, so "<T)" is refused.
        const Token open = lex_.Next();
        const char* close = open.text == "<" ? ">" : open.text == "(" ? ")" : nullptr;
        std::string name;
        if (open.kind != Token::kPunct || !close) {
            Fail(open, "parameter reference expected");
            return false;
        }
        if (!Name(&name) || !Expect(close)) return false;
        *index = FindParameter(name);
        // A sampler cannot name itself or a later texture, since a declaration is stored only once
        // it is complete.
        if (*index < 0) {
            Fail(open, "unknown parameter " + name);
            return false;
        }
        return true;
    }

    // A state's value: a value name, a number, or a parameter reference.
    bool StateValue_(const StateName& name, State* state) {
        const Token t = lex_.Peek();
        // With a reference, value keeps its 0 and the parameter index, no longer -1, marks where
        // the value comes from.
        if (t.kind == Token::kPunct && (t.text == "<" || t.text == "(")) {
            if (!ParameterReference(&state->parameter)) return false;
            if (!model_.parameters[state->parameter].value.IsNumeric()) {
                Fail(t, "state takes a number parameter");
                return false;
            }
            return true;
        }
        // A word is looked up among this state's own values, so true and false count only if that
        // list has them; Item's handling of them is not reached.
        if (t.kind == Token::kIdentifier) {
            lex_.Next();
            if (!StateValue(name.values, t.text, &state->value)) {
                Fail(t, "unknown state value " + t.text);
                return false;
            }
            return true;
        }
        Value number;
        number.type = D3DXPT_INT;
        std::vector<uint32_t> words;
        // Floating-point states (AlphaRef is whole) are kept as given bits.
        if (lex_.Peek().text.find('.') != std::string::npos) number.type = D3DXPT_FLOAT;
        // The null list of strings is allowed because number has a numeric type, and Item touches
        // strings only for D3DXPT_STRING. On success it has added exactly one word. The spelling
        // decides the bits: "1" is stored as 1, "1.0" as 0x3F800000.
        if (!Item(number, &words, nullptr)) return false;
        state->value = words[0];
        return true;
    }

    // "Texture = <T>" or "Name = value" inside sampler_state or a pass; stage given for passes.
    bool StateAssignment(const Token& nameToken, bool inPass, std::vector<State>* states) {
        // The caller has already read the name. An index in brackets is taken only in a pass; in
        // sampler_state the stage stays 0 and a "[" fails as a missing "=".
        uint32_t stage = 0;
        if (inPass && Accept("[")) {
            if (!Unsigned(&stage) || !Expect("]")) return false;
            if (stage >= kSamplerCount) {
                Fail(nameToken, "stage out of range");
                return false;
            }
        }
        if (!Expect("=")) return false;
        State state;
        state.stage = stage;
        if (SameName(nameToken.text, "Texture")) {
            state.kind = State::kTexture;
            const Token at = lex_.Peek();
            if (!ParameterReference(&state.parameter)) return false;
            if (!model_.parameters[state.parameter].value.IsTexture()) {
                Fail(at, "Texture takes a texture parameter");
                return false;
            }
        } else {
            StateName name{};
            // A pass takes render and sampler states alike, a sampler_state block only sampler
            // states.
            if (!FindState(nameToken.text, &name) || (!inPass && !name.sampler)) {
                Fail(nameToken, "unknown state " + nameToken.text);
                return false;
            }
            state.kind = name.sampler ? State::kSampler : State::kRender;
            state.type = name.type;
            if (!StateValue_(name, &state)) return false;
        }
        // States are kept in source order, and a repeated one is added again rather than replaced.
        states->push_back(state);
        return Expect(";");
    }

    // ": SEMANTIC" or ": register(...)" after a declaration's name.
    bool Binding(const Token& at, Parameter* p) {
        // The loop lets a semantic and a register stand together in either order, as in "float4x4
        // W : WORLD : register(vs, c0)". A second one of the same sort replaces the first.
        while (Accept(":")) {
            std::string word;
            if (!Name(&word)) return false;
            if (word != "register") {
                p->semantic = word;
                continue;
            }
            if (!Expect("(")) return false;
            std::string first, reg;
            if (!Name(&first)) return false;
            // With a comma the names are stage and register. A lone name is the register, and
            // first is emptied so that the tests below can tell the two forms apart.
            if (Accept(",")) {
                if (!Name(&reg)) return false;
            } else {
                reg = first;
                first.clear();
            }
            if (!Expect(")")) return false;
            char* end = nullptr;
            const unsigned long index =
                reg.size() > 1 ? std::strtoul(reg.c_str() + 1, &end, 10) : 0;
            const uint32_t count = p->value.Count();
            // The register is a letter and a decimal index, "c12" giving 12. The length is tested
            // first because end stays null for a lone letter.
            if (reg.size() < 2 || *end || !std::isdigit(static_cast<unsigned char>(reg[1]))) {
                Fail(at, "register expected");
                return false;
            }
            if (reg[0] == 's' && first.empty() && p->value.IsSampler()) {
                if (index >= kSamplerCount || p->value.elements) {
                    Fail(at, "sampler register out of range");
                    return false;
                }
                p->registerSet = kSamplerRegister;
            } else if (reg[0] == 'c' && (first == "vs" || first == "ps") &&
                       p->value.type == D3DXPT_FLOAT) {
                const uint32_t limit = first == "vs" ? kVertexConstantCount : kPixelConstantCount;
                // Each row takes one register, so float4x4 with 10 elements takes 40 and may start
                // at c216 at most in the vertex stage (256 - 40). The first test keeps the
                // unsigned subtraction in the second from wrapping.
                if (p->value.rows * count > limit || index > limit - p->value.rows * count) {
                    Fail(at, "constant register out of range");
                    return false;
                }
                p->registerSet = first == "vs" ? kVertexConstants : kPixelConstants;
            } else {
                Fail(at, "register(vs, cN), register(ps, cN) or register(sN) expected");
                return false;
            }
            p->registerIndex = static_cast<uint32_t>(index);
        }
        return true;
    }

    // Reads type, name, array size, bindings, annotations and value in this fixed order. The
    // parameter is stored only after the closing ";", so a failed declaration leaves nothing in
    // the model.
    void Declaration(const Token& typeToken) {
        TypeName type{};
        if (!FindType(typeToken.text, &type)) {
            Fail(typeToken, "unknown type " + typeToken.text);
            return;
        }
        Parameter p;
        p.value.type = type.type;
        p.value.rows = type.rows;
        p.value.columns = type.columns;
        if (!Name(&p.name) || !ArraySize(&p.value.elements)) return;
        // The names vs_c and ps_c are refused as if already taken, with the same message.
        if (FindParameter(p.name) >= 0 || p.name == "vs_c" || p.name == "ps_c") {
            Fail(typeToken, "parameter " + p.name + " declared twice");
            return;
        }
        if (p.value.IsSampler() && p.value.elements) {
            Fail(typeToken, "sampler arrays are not supported");
            return;
        }
        // Type and array size must be filled in by now, since Binding works out the register range
        // from them.
        if (!Binding(typeToken, &p) || !Annotations(&p.annotations)) return;
        // A sampler without "=" goes on to Initializer, which accepts it and stores nothing.
        if (p.value.IsSampler() && Accept("=")) {
            std::string word;
            if (!Name(&word)) return;
            if (word != "sampler_state") {
                Fail(typeToken, "sampler_state expected");
                return;
            }
            if (!Expect("{")) return;
            while (!Accept("}")) {
                const Token stateName = lex_.Next();
                if (stateName.kind != Token::kIdentifier) {
                    Fail(stateName, "state expected");
                    return;
                }
                if (!StateAssignment(stateName, false, &p.samplerStates)) return;
            }
        } else if (!Initializer(typeToken, &p.value)) {
            return;
        }
        if (Expect(";")) model_.parameters.push_back(std::move(p));
    }

    void Shader_(const Token& at) {
        Shader s;
        std::string profile;
        if (!Name(&profile)) return;
        if (!ProfileVersion(profile, &s.version)) {
            Fail(at, "unknown shader profile " + profile);
            return;
        }
        if (!Name(&s.name)) return;
        if (FindShader(s.name) >= 0) {
            Fail(at, "shader " + s.name + " declared twice");
            return;
        }
        // RawBlock needs the lexer to hold no looked-ahead token. Expect reads with Next and
        // leaves none; a Peek between the two would make the body fail. The body is stored as raw
        // text, and NoteUses later finds the parameters it names.
        if (!Expect("{") || !lex_.RawBlock(&s.glsl)) return;
        model_.shaders.push_back(std::move(s));
    }

    void Pass_(const Token& at, Technique* t) {
        Pass pass;
        // The name is optional. Unnamed passes may repeat, so only a given name is compared with
        // the earlier ones.
        if (lex_.Peek().kind == Token::kIdentifier && !Name(&pass.name)) return;
        if (!pass.name.empty())
            for (const Pass& other : t->passes)
                if (other.name == pass.name) {
                    Fail(at, "pass " + pass.name + " declared twice");
                    return;
                }
        if (!Annotations(&pass.annotations) || !Expect("{")) return;
        while (!Accept("}")) {
            const Token name = lex_.Next();
            if (name.kind != Token::kIdentifier) {
                Fail(name, "state expected");
                return;
            }
            const bool vertex = name.text == "VertexShader";
            if (vertex || name.text == "PixelShader") {
                std::string shader;
                if (!Expect("=") || !Name(&shader)) return;
                int32_t index = -1;
                // NULL leaves -1, the same as not naming a shader at all: the built-in stage is
                // used.
                if (shader != "NULL") {
                    index = FindShader(shader);
                    // IsPixel() equal to vertex means a mismatch: a pixel shader given to
                    // VertexShader, or a vertex shader given to PixelShader. The index is tested
                    // first, as -1 must not reach the vector.
                    if (index < 0 || model_.shaders[index].IsPixel() == vertex) {
                        Fail(name, (index < 0 ? "unknown shader " : "wrong kind of shader ") +
                                       shader);
                        return;
                    }
                }
                (vertex ? pass.vertexShader : pass.pixelShader) = index;
                if (!Expect(";")) return;
                continue;
            }
            if (!StateAssignment(name, true, &pass.states)) return;
        }
        t->passes.push_back(std::move(pass));
    }

    void Technique_(const Token& at) {
        Technique t;
        if (!Name(&t.name)) return;
        if (!Annotations(&t.annotations) || !Expect("{")) return;
        while (!Accept("}")) {
            const Token word = lex_.Next();
            if (word.kind != Token::kIdentifier || word.text != "pass") {
                Fail(word, "pass expected");
                return;
            }
            Pass_(word, &t);
            // Pass_ returns nothing, so its failure has to be picked up here before the next token
            // is read.
            if (lex_.Failed()) return;
        }
        // Refusing an empty technique means that each one stored has at least a first pass.
        if (t.passes.empty()) {
            Fail(at, "technique " + t.name + " has no pass");
            return;
        }
        model_.techniques.push_back(std::move(t));
    }

    Lexer& lex_;
    Model& model_;
};

}  // namespace

// The model is emptied first and filled as parsing goes, so after false it may hold part of the
// effect and should not be used. NoteUses runs only after a complete parse, when all parameters,
// shaders and passes are in place.
bool ParseEffect(const char* source, size_t length, ID3DXInclude* include, Model* model,
                 std::string* errors) {
    *model = Model();
    Lexer lexer(source, length, include, errors);
    Parser parser(lexer, *model);
    return parser.Run() && NoteUses(model, errors);
}

}  // namespace kivo::d3d::fx
