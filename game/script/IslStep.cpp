// The stepping loop and the instruction set.
#include <cstring>

#include "game/script/IslMachine.h"

namespace kivo::game {

namespace {

// Bits shifted out on the right come back on the left: with n = 7, 0x80 becomes 1 and 1 becomes
// 0x02000000. n must be 1 to 31, because n = 0 would shift by 32, which is undefined for a 32-bit
// value.
constexpr uint32_t RotateRight(uint32_t v, unsigned n) { return (v >> n) | (v << (32 - n)); }

}  // namespace

// Reads an instruction's operand words; a read past the script file's entries raises the CMD
// error with the byte position as value.
class InstructionRunner {
  public:
    // Copies what it needs from the frame instead of keeping a reference, so a push or pop on the
    // frame stack does not affect it. position is a byte offset from the code base.
    InstructionRunner(Isl_Analysis::Impl& m, const CallFrame& f, size_t position)
        : m_(m), base_(f.code.codeBase), end_(f.code.fileSize), pos_(position),
          key_(f.stringKey) {}

    uint32_t Next() {
        // The last word that can be read starts at end_ - 4: with an end of 100, position 96
        // passes and 97 fails. pos_ moves only after the check, so it never passes end_.
        if (pos_ + 4 > end_) m_.Fail(isltext::kCmd, static_cast<uint32_t>(pos_));
        uint32_t w;
        // memcpy reads the word at any alignment; a cast pointer would need an aligned position.
        std::memcpy(&w, base_ + pos_, 4);
        pos_ += 4;
        return w;
    }
    int32_t NextInt() { return static_cast<int32_t>(Next()); }
    Operand Var() { return m_.OperandOf(Next()); }
    // n bytes of scrambled string data, padded to whole words.
    std::string Text(uint32_t n) {
        const size_t words = (size_t(n) + 3) / 4;
        // The check covers the padded length and comes before the allocation: 5 bytes take 2
        // words, so 8 bytes must be left. The subtraction cannot wrap, because Next keeps pos_ at
        // or below end_.
        if (words * 4 > end_ - pos_) m_.Fail(isltext::kCmd, static_cast<uint32_t>(pos_));
        std::string text(words * 4, '\0');
        for (size_t i = 0; i < words; ++i) {
            // The rotation must come before the xor; swapping them gives other bytes unless the
            // key happens to be unchanged by the rotation.
            const uint32_t w = RotateRight(Next(), kStringRotation) ^ key_;
            std::memcpy(&text[i * 4], &w, 4);
        }
        // Drops the padding: for n = 5, 8 bytes were decoded and 5 are kept.
        text.resize(n);
        return text;
    }

  private:
    Isl_Analysis::Impl& m_;
    const uint8_t* base_;
    size_t end_;
    size_t pos_;
    uint32_t key_;
};

// Runs instructions until one is a command and returns what the owner answers to it. The other
// ways out of the loop are exceptions: end_of_script when the script is over, or a machine error.
// A machine that is stopped, waiting or without frames does nothing and reports idle.
uint32_t Isl_Analysis::Impl::Step() {
    if (!(flags_ & islflag::kRunning) || (flags_ & islflag::kWaiting) || frames_.empty())
        return islcode::kIdle;
    for (uint32_t executed = 0;; ++executed) {
        // The count starts anew with each Step. The test comes before the instruction, so exactly
        // 131072 of them run before the error.
        if (executed >= kStepInstructionLimit) Fail(isltext::kNoCommand, executed);
        // This reference is dead once a call pushes a frame or a return pops one; code after that
        // point must ask for frames_.back() again.
        CallFrame& frame = frames_.back();
        // The index moves on before the instruction runs. A jump can then simply overwrite it, a
        // called script returns to the instruction after the call, and a state saved while a
        // command is handled resumes behind that command.
        const uint32_t i = frame.index++;
        // Running off the last instruction ends the whole run, even inside a called script; it is
        // not an implied return. Clearing kRunning makes later Steps report idle instead of
        // throwing again.
        if (i >= frame.code.count || !frame.code.codeBase) {
            flags_ &= ~islflag::kRunning;
            throw end_of_script();
        }
        InstructionRunner in(*this, frame, frame.code.table[i]);
        // Only the low 16 bits choose the instruction: 0x00010003 runs as 0x003.
        const uint32_t opcode = in.Next() & 0xFFFF;
        // The target is an instruction index, not a byte offset. An untaken jump can leave its
        // target word unread, because the next instruction is found through the table and not
        // where the reader stopped. A target past the last instruction ends the script on the next
        // round.
        const auto jump = [&](bool taken) {
            if (!taken) return;
            const uint32_t target = in.Next();
            frames_.back().index = target;
        };
        // The first operand is both the left side and the place of the result, so a comparison
        // overwrites it with 1 or 0: 5 > 3 leaves 1 there.
        const auto binary = [&](auto op) {
            // Operands are fetched in separate statements to keep the order of the words in the
            // script; as arguments of one call their order would not be fixed.
            auto dst = in.Var();
            auto src = in.Var();
            dst.Set(static_cast<uint32_t>(op(static_cast<int32_t>(dst.Get()),
                                              static_cast<int32_t>(src.Get()))));
        };
        const auto immediate = [&](auto op) {
            auto dst = in.Var();
            const int32_t value = in.NextInt();
            dst.Set(static_cast<uint32_t>(op(static_cast<int32_t>(dst.Get()), value)));
        };
        // Computed unsigned so that overflow wraps: 0x7FFFFFFF + 1 gives 0x80000000. Signed
        // overflow would be undefined.
        const auto wrapAdd = [](int32_t a, int32_t b) { return uint32_t(a) + uint32_t(b); };
        const auto wrapSub = [](int32_t a, int32_t b) { return uint32_t(a) - uint32_t(b); };
        const auto wrapMul = [](int32_t a, int32_t b) { return uint32_t(a) * uint32_t(b); };
        // INT_MIN / -1 wraps to INT_MIN instead of trapping.
        const auto divide = [](int32_t a, int32_t b) {
            // The quotient is cut towards zero, so -7 / 2 gives -3. Callers must have ruled out b
            // = 0.
            return b == -1 ? 0u - uint32_t(a) : uint32_t(a / b);
        };
        switch (opcode) {
            // The one instruction that ends a Step without an exception.
            case 0x000: return Command(in);
            case 0x001: {
                auto dst = in.Var();
                auto src = in.Var();
                dst.Set(src.Get());
                break;
            }
            case 0x002: {
                auto dst = in.Var();
                dst.Set(in.Next());
                break;
            }
            case 0x003: stack_.push_back(in.Var().Get()); break;
            case 0x004: stack_.push_back(in.Next()); break;
            case 0x005: {
                auto dst = in.Var();
                // The stack belongs to the machine, not to a frame, so a script can pop what its
                // caller pushed, and values left on it survive a return.
                if (stack_.empty()) Fail(isltext::kPop, 5);
                dst.Set(stack_.back());
                stack_.pop_back();
                break;
            }
            case 0x100: { auto v = in.Var(); v.Set(v.Get() + 1); break; }
            case 0x101: { auto v = in.Var(); v.Set(v.Get() - 1); break; }
            case 0x102: binary(wrapAdd); break;
            case 0x103: immediate(wrapAdd); break;
            case 0x104: binary(wrapSub); break;
            case 0x105: immediate(wrapSub); break;
            case 0x106: binary(wrapMul); break;
            case 0x107: immediate(wrapMul); break;
            case 0x108: {
                auto dst = in.Var();
                // The operand word is kept so that the error can name the variable that held 0.
                const uint32_t word = in.Next();
                const int32_t divisor = static_cast<int32_t>(OperandOf(word).Get());
                if (divisor == 0) Fail(isltext::kDiv, word);
                dst.Set(divide(static_cast<int32_t>(dst.Get()), divisor));
                break;
            }
            case 0x109: {
                auto dst = in.Var();
                const int32_t divisor = in.NextInt();
                if (divisor == 0) Fail(isltext::kDiv, 0);
                dst.Set(divide(static_cast<int32_t>(dst.Get()), divisor));
                break;
            }
            case 0x200: { auto v = in.Var(); v.Set(v.Get() == 0); break; }
            case 0x201: {
                auto dst = in.Var();
                // When the first operand already decides, the second is neither read nor looked
                // up, which spares a provider variable the access. The result is 0 or 1 either
                // way: 5 and 7 give 1.
                if (dst.Get() == 0) {
                    dst.Set(0);
                } else {
                    dst.Set(in.Var().Get() != 0);
                }
                break;
            }
            case 0x202: immediate([](int32_t a, int32_t b) { return a != 0 && b != 0; }); break;
            case 0x203: {
                auto dst = in.Var();
                if (dst.Get() != 0) {
                    dst.Set(1);
                } else {
                    dst.Set(in.Var().Get() != 0);
                }
                break;
            }
            case 0x204: immediate([](int32_t a, int32_t b) { return a != 0 || b != 0; }); break;
            case 0x300: binary([](int32_t a, int32_t b) { return a == b; }); break;
            case 0x301: immediate([](int32_t a, int32_t b) { return a == b; }); break;
            case 0x302: binary([](int32_t a, int32_t b) { return a != b; }); break;
            case 0x303: immediate([](int32_t a, int32_t b) { return a != b; }); break;
            // The ordering comparisons are signed: 0xFFFFFFFF counts as -1 and is less than 0.
            case 0x304: binary([](int32_t a, int32_t b) { return a > b; }); break;
            case 0x305: immediate([](int32_t a, int32_t b) { return a > b; }); break;
            case 0x306: binary([](int32_t a, int32_t b) { return a >= b; }); break;
            case 0x307: immediate([](int32_t a, int32_t b) { return a >= b; }); break;
            case 0x308: binary([](int32_t a, int32_t b) { return a < b; }); break;
            case 0x309: immediate([](int32_t a, int32_t b) { return a < b; }); break;
            case 0x30a: binary([](int32_t a, int32_t b) { return a <= b; }); break;
            case 0x30b: immediate([](int32_t a, int32_t b) { return a <= b; }); break;
            case 0x400: {
                // Loaded aside first, so that a failed call leaves no empty frame behind.
                const uint32_t script = in.Next();
                // Tested before loading, so the stack holds at most 65536 frames and a refused
                // call loads nothing.
                if (frames_.size() >= kMaxFrames) Fail(isltext::kTooDeep, script);
                CallFrame called;
                LoadScript(called, script);
                frames_.push_back(std::move(called));
                // The last argument is false when a script is entered and true when control comes
                // back to it.
                owner_->OnScriptChanged(frames_.back().scriptNumber, EntryWord(frames_.back()),
                                        false);
                break;
            }
            case 0x401:
                // The frame's locals go with it; results can travel back in the registers or on
                // the stack. There is a frame to pop, since Step starts only with one and an
                // emptied stack ends the run just below.
                frames_.pop_back();
                if (frames_.empty()) {
                    flags_ &= ~islflag::kRunning;
                    throw end_of_script();
                }
                owner_->OnScriptChanged(frames_.back().scriptNumber, EntryWord(frames_.back()),
                                        true);
                break;
            // Replaces the script inside the current frame. The depth stays the same, so a later
            // return goes to the caller of the replaced script, and a chain of these never reaches
            // the frame limit.
            case 0x402: {
                // A script that cannot be loaded keeps the current frame and its locals.
                CallFrame target;
                LoadScript(target, in.Next());
                CallFrame& current = frames_.back();
                current.locals.Clear();
                current.code = target.code;
                current.scriptNumber = target.scriptNumber;
                current.index = 0;
                current.stringKey = target.stringKey;
                owner_->OnScriptChanged(current.scriptNumber, EntryWord(current), false);
                break;
            }
            case 0x403: jump(true); break;
            // The condition is evaluated before jump runs, so the variable's word comes before the
            // target word.
            case 0x500: jump(in.Var().Get() == 0); break;
            case 0x501: jump(in.Var().Get() != 0); break;
            default:
                // Six compare-and-jump pairs: the even opcode compares with a variable, the odd
                // one with a literal. For 0x507, (0x507 - 0x502) / 2 is 2, so it jumps when a is
                // greater than the literal.
                if (opcode >= 0x502 && opcode <= 0x50d) {
                    const int32_t a = static_cast<int32_t>(in.Var().Get());
                    const bool withImmediate = opcode & 1;
                    const int32_t b = withImmediate ? in.NextInt()
                                                    : static_cast<int32_t>(in.Var().Get());
                    bool taken = false;
                    switch ((opcode - 0x502) / 2) {
                        case 0: taken = a == b; break;
                        case 1: taken = a != b; break;
                        case 2: taken = a > b; break;
                        case 3: taken = a >= b; break;
                        case 4: taken = a < b; break;
                        case 5: taken = a <= b; break;
                    }
                    jump(taken);
                }
                break;  // any other opcode is skipped
        }
    }
}

// Reads the command number and a list of tagged values up to the end tag, then passes them to the
// owner. The values live only until this returns, so the owner must not keep the pointers.
uint32_t Isl_Analysis::Impl::Command(InstructionRunner& in) {
    const uint32_t command = in.Next();
    std::vector<std::unique_ptr<ScriptValue>> values;
    for (;;) {
        const uint32_t tag = in.Next();
        // Without an end tag the loop reads on until an unknown tag or the end of the file, and
        // both raise the CMD error.
        if (tag == scripttag::kEnd) break;
        switch (tag) {
            case scripttag::kInt:
                values.push_back(std::make_unique<ScriptIntValue>(in.NextInt()));
                break;
            case scripttag::kFloat: {
                const uint32_t bits = in.Next();
                float f;
                // Takes the bits as they are, without converting the number: 0x3F800000 becomes
                // 1.0.
                std::memcpy(&f, &bits, 4);
                values.push_back(std::make_unique<ScriptFloatValue>(f));
                break;
            }
            case scripttag::kVarRef: {
                const uint32_t word = in.Next();
                values.push_back(
                    std::make_unique<ScriptVarRefValue>(Variable(word).release(), word));
                break;
            }
            case scripttag::kString:
                values.push_back(std::make_unique<ScriptStringValue>(in.Text(in.Next())));
                break;
            case scripttag::kWideString: {
                const std::string bytes = in.Text(in.Next());
                // The length counts bytes, low byte first: 0x42 0x30 gives the character 0x3042.
                // An odd last byte is dropped, so 7 bytes make 3 characters.
                std::u16string text(bytes.size() / 2, u'\0');
                for (size_t i = 0; i < text.size(); ++i)
                    text[i] = static_cast<char16_t>(uint8_t(bytes[2 * i]) |
                                                    uint8_t(bytes[2 * i + 1]) << 8);
                values.push_back(std::make_unique<ScriptWideStringValue>(std::move(text)));
                break;
            }
            default:
                Fail(isltext::kCmd, tag);
        }
    }
    std::vector<ScriptValue*> params;
    params.reserve(values.size());
    for (auto& v : values) params.push_back(v.get());
    // Set only once all parameters were read, so a bad list does not leave the machine waiting,
    // and before the owner is called, so a state saved from its handler already contains the flag.
    if (command == islcode::kChoiceCommand) flags_ |= islflag::kWaiting;
    return owner_->Command(command, params);
}

}  // namespace kivo::game
