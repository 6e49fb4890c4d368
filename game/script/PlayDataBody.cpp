/*
 * Flattens a play image into a byte stream and rebuilds it. Writer and reader walk the same fields
 * in the same order, and the stream has no field names or version, so a change to one side must be
 * made in the other and alters how existing bodies are read. Fixed blocks are stored behind their
 * byte size, lists and strings behind their count. The paired Put and Get helpers keep the two
 * sides alike.
 */
#include "game/script/PlayDataBody.h"

#include <cstring>
#include <utility>

namespace kivo::game {

namespace {

// Byte sizes stored in front of the fixed blocks, kept by hand: 12 words per heroine make 48 and
// the two state words make 8. They must follow any change to the word counts.
constexpr uint32_t kHeaderBytes = 24, kWordsBytes = 8, kParamBytes = 92, kHeroineBytes = 48;

void PutString(StreamWriter& out, const std::string& s) {
    out.PutU32(static_cast<uint32_t>(s.size()));
    out.Write(s.data(), s.data() + s.size());
}

void PutBlock(StreamWriter& out, const std::vector<uint8_t>& b) {
    out.PutU32(static_cast<uint32_t>(b.size()));
    out.Write(b.data(), b.data() + b.size());
}

void PutWords(StreamWriter& out, const uint32_t* words, size_t n) {
    for (size_t i = 0; i < n; ++i) out.PutU32(words[i]);
}

std::string GetString(StreamReader& in) {
    const uint32_t n = in.GetU32();
    // Makes sure n bytes are left before the string is allocated, so a damaged length throws
    // instead of asking for up to 4 GB.
    in.Require(n, 1);
    std::string s(n, '\0');
    in.Read(s.data(), n);
    return s;
}

void GetBlock(StreamReader& in, std::vector<uint8_t>& b) {
    const uint32_t n = in.GetU32();
    in.Require(n, 1);
    b.resize(n);
    in.Read(b.data(), n);
}

void GetWords(StreamReader& in, uint32_t* words, size_t n) {
    for (size_t i = 0; i < n; ++i) words[i] = in.GetU32();
}

}  // namespace

StreamWriter& WritePlayData(StreamWriter& out, const PlayState& state) {
    const PlayData& d = state.data;
    out.PutU32(kHeaderBytes);
    PutWords(out, d.header, kHeaderWords);

    const StateRecord& r = d.record;
    PutString(out, r.text);
    PutBlock(out, r.elementStates);
    PutBlock(out, r.scriptState);
    out.PutU32(static_cast<uint32_t>(r.words.size()));
    PutWords(out, r.words.data(), r.words.size());
    out.PutU32(static_cast<uint32_t>(r.pairs.size()));
    for (const auto& [key, value] : r.pairs) out.PutU32(key).PutU32(value);
    out.PutU32(r.resumeTask).PutU32(r.resumable).PutU32(r.third);

    out.PutU32(kWordsBytes);
    PutWords(out, d.stateWords, 2);
    out.PutU32(kParamBytes);
    PutWords(out, d.stateParams, kStateParamWords);

    out.PutU32(static_cast<uint32_t>(d.heroines.size())).PutU32(kHeroineBytes);
    for (const HeroineParam& h : d.heroines) PutWords(out, h.words, 12);

    out.PutU32(static_cast<uint32_t>(d.backlog.size()));
    for (const BacklogItem& item : d.backlog) {
        PutString(out, item.text);
        PutString(out, item.voice);
        out.PutU32(item.word);
    }

    const auto* thumb = static_cast<const uint8_t*>(d.thumbnail.GetPtr());
    // An image without a thumbnail stores length 0 and no bytes.
    const uint32_t thumbBytes = thumb ? d.thumbnail.GetSize() : 0;
    out.PutU32(thumbBytes);
    out.Write(thumb, thumb + thumbBytes);
    PutWords(out, state.table, kStateTableWords);
    return out;
}

// Expects the stream at the start of a body.
void ReadPlayData(StreamReader& in, PlayState& state) {
    PlayData d;
    in.GetU32();  // header size: always 24, not checked
    GetWords(in, d.header, kHeaderWords);

    StateRecord& r = d.record;
    r.text = GetString(in);
    GetBlock(in, r.elementStates);
    GetBlock(in, r.scriptState);
    const uint32_t wordCount = in.GetU32();
    // The second argument is the bytes per item: a count of 1000 needs 4000 bytes left.
    in.Require(wordCount, 4);
    r.words.resize(wordCount);
    GetWords(in, r.words.data(), wordCount);
    const uint32_t pairCount = in.GetU32();
    in.Require(pairCount, 8);
    for (uint32_t i = 0; i < pairCount; ++i) {
        // The key needs its own statement: in a single assignment the right side would be
        // evaluated first and swap key and value. If a key occurs twice, the later value stays.
        const uint32_t key = in.GetU32();
        r.pairs[key] = in.GetU32();
    }
    r.resumeTask = in.GetU32();
    r.resumable = in.GetU32();
    r.third = in.GetU32();

    // The stored block sizes are read only to step over them; the number of words taken is fixed
    // by the code.
    in.GetU32();
    GetWords(in, d.stateWords, 2);
    in.GetU32();
    GetWords(in, d.stateParams, kStateParamWords);

    const uint32_t heroineCount = in.GetU32();
    in.GetU32();  // record size: always 48
    // Uses the constant and not the stored record size, so two heroines need 96 bytes whatever the
    // stream says.
    in.Require(heroineCount, kHeroineBytes);
    d.heroines.resize(heroineCount);
    for (HeroineParam& h : d.heroines) GetWords(in, h.words, 12);

    const uint32_t queueCount = in.GetU32();
    in.Require(queueCount, 12);  // two empty strings and the word
    for (uint32_t i = 0; i < queueCount; ++i) {
        BacklogItem item;
        item.text = GetString(in);
        item.voice = GetString(in);
        item.word = in.GetU32();
        d.backlog.push_back(std::move(item));
    }

    const uint32_t thumbBytes = in.GetU32();
    in.Require(thumbBytes, 1);
    // With length 0 nothing is allocated and the thumbnail stays as constructed.
    if (thumbBytes) in.Read(d.thumbnail.Alloc(thumbBytes), thumbBytes);

    uint32_t table[kStateTableWords] = {};
    // All or nothing: with fewer bytes left than the whole table, even a partial one is left
    // unread and the table stays zero.
    if (in.Left() >= sizeof table) GetWords(in, table, kStateTableWords);  // older bodies end here

    state.data = std::move(d);
    // Only the table is copied; what else PlayState holds keeps its value.
    std::memcpy(state.table, table, sizeof table);
}

}  // namespace kivo::game
