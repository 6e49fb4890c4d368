/*
 * Loads an index table from text or compiled bytes into a sorted section array, one flat key array
 * and a string pool, then answers lookups by binary search. Both Open forms pass through
 * OpenUnpacked, which chooses OpenText or OpenFinalized by the leading tag; these fill m_tables
 * and m_pool. OpenSection then narrows the key array to the range from m_first to m_end, in which
 * the key getters and enumerators work. The order of calls is thus Open, OpenSection, then reading
 * keys, while EnumSections needs only an open table.
 */
#include "engine/base/table/IdxRead.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/base/ByteOrder.h"
#include "engine/base/archive/FileAccess.h"
#include "engine/base/archive/FileNameHash.h"
#include "engine/base/archive/ZContainer.h"
#include "engine/base/table/IndexAnalyzer.h"

using FundaraImpl::GetLE32;
using FundaraImpl::KeyEntry;
using FundaraImpl::SectionEntry;

// A section owns the keys from firstKey up to but not including endKey, numbered keys before named
// ones. Both arrays must stay sorted because lookups are binary searches.
struct CIdxRead::Tables {
    std::vector<SectionEntry> sections;
    std::vector<KeyEntry> keys;
};

namespace {

constexpr uint32_t kTableOpen = 1, kSectionOpen = 2;
constexpr uint32_t kLoadFailed = 0x01100D00, kEmptyBlock = 0x01100D01, kSyntax = 0x41100D02,
                   kCompiledBad = 0x41101605, kEmptyPool = 0x31101604, kNoTable = 0xF1100E01,
                   kNoName = 0xF1100E02, kNoSection = 0xF1100E03, kIdxNoSection = 0xF1101701,
                   kIdxMissing = 0xF1101702, kKeyNoSection = 0xF1101801, kKeyNullName = 0xF1101802,
                   kKeyMissing = 0xF1101803, kIdxBuffer = 0xF1100901, kKeyBuffer = 0xF1100A01;

bool HasTag(const CMem& data, const char* tag) {
    return data.GetSize() >= 4 && std::memcmp(data.GetPtr(), tag, 4) == 0;
}

}  // namespace

CIdxRead::CIdxRead() { InstallIPFProc(); }

// The copy gets its own Tables but takes over m_pool, whose texts the offsets refer to. Flags and
// range come along, so a section open in the source is open in the copy. InstallIPFProc is called
// here too because the destructor calls UnInstallIPFProc for this object as well.
CIdxRead::CIdxRead(const CIdxRead& other)
    : m_lastError(other.m_lastError),
      m_flags(other.m_flags),
      m_first(other.m_first),
      m_end(other.m_end),
      m_tables(other.m_tables ? new Tables(*other.m_tables) : nullptr),
      m_pool(other.m_pool) {
    InstallIPFProc();
}

CIdxRead::~CIdxRead() {
    Close();
    UnInstallIPFProc();
}

// Close deletes m_tables, so without the early return self-assignment would destroy the tables
// before copying them. The last error is copied after Close, which sets it to 0.
CIdxRead& CIdxRead::operator=(const CIdxRead& other) {
    if (this == &other) return *this;
    Close();
    m_lastError = other.m_lastError;
    m_flags = other.m_flags;
    m_first = other.m_first;
    m_end = other.m_end;
    m_tables = other.m_tables ? new Tables(*other.m_tables) : nullptr;
    m_pool = other.m_pool;
    return *this;
}

void CIdxRead::Close() {
    delete m_tables;
    m_tables = nullptr;
    m_pool.Free();
    m_flags = 0;
    m_first = m_end = 0;
    m_lastError = 0;
}

int CIdxRead::Open(const char* name) {
    Close();
    CMem data;
    const uint32_t code = LoadToCMem(name, &data);
    if (code != 0) {
        SetLastError(code | kLoadFailed);
        return 0;
    }
    return OpenUnpacked(data);
}

int CIdxRead::Open(const CMem& data) {
    Close();
    if (data.GetSize() == 0) {
        SetLastError(kEmptyBlock);
        return 0;
    }
    // A failed unpacking is not an error in itself: the bytes are then tried as they stand, so a
    // text that merely begins with 'Z' still reaches the parser.
    if (static_cast<const char*>(data.GetPtr())[0] == 'Z') {
        CMem plain;
        if (ZUncompressMem2CMem(static_cast<const unsigned char*>(data.GetPtr()),
                                static_cast<int>(data.GetSize()), plain) == 0)
            return OpenUnpacked(plain);
    }
    return OpenUnpacked(data);
}

int CIdxRead::OpenUnpacked(const CMem& data) {
    m_first = m_end = 0;
    if (HasTag(data, "IDXC")) return OpenFinalized(data);
    if (HasTag(data, "IDX2") || HasTag(data, "IDX3") || HasTag(data, "IIDX"))
        throw std::logic_error("Old virsion binary table. Not supported.");
    return OpenText(data);
}

int CIdxRead::OpenText(const CMem& data) {
    FundaraImpl::TableData table;
    int sections = 0;
    try {
        sections =
            FundaraImpl::IndexAnalyzer(static_cast<const char*>(data.GetPtr()), data.GetSize())
                .Parse(table);
    } catch (const std::runtime_error&) {
        SetLastError(kSyntax);
        return 0;
    }
    ResetLastError();
    // A text without sections, for instance one of comments only, gives 0 with last error 0 and
    // leaves the table closed.
    if (sections == 0) return 0;
    m_tables = new Tables{std::move(table.sections), std::move(table.keys)};
    std::memcpy(m_pool.Alloc(static_cast<unsigned>(table.pool.size())), table.pool.data(),
                table.pool.size());
    Set(kTableOpen);
    return sections;
}

// Layout: tag, section count, 16 bytes per section, key count, 12 bytes per key, pool size, pool.
// With 1 section, 2 keys and a 10-byte pool, the key count is at 24, the keys at 28, the pool size
// at 52 and the pool at 56, so 66 bytes are needed; further bytes are ignored. The sums are
// 64-bit, so large 32-bit counts cannot wrap them.
int CIdxRead::OpenFinalized(const CMem& data) {
    const auto* p = static_cast<const unsigned char*>(data.GetPtr());
    const uint64_t size = data.GetSize();
    // Every count is checked against the data before anything is read or sized by it.
    auto fail = [this](uint32_t code) {
        SetLastError(code);
        return 0;
    };
    if (size < 8) return fail(kCompiledBad);
    const uint64_t sections = GetLE32(p + 4);
    uint64_t at = 8 + 16 * sections;
    if (at + 4 > size) return fail(kCompiledBad);
    const uint64_t keys = GetLE32(p + at);
    const uint64_t keyTable = at + 4;
    at = keyTable + 12 * keys;
    if (at + 4 > size) return fail(kCompiledBad);
    const uint64_t poolSize = GetLE32(p + at);
    const uint64_t poolStart = at + 4;
    if (poolStart + poolSize > size) return fail(kCompiledBad);
    if (poolSize == 0) return fail(kEmptyPool);
    // Every text must end inside the pool.
    if (p[poolStart + poolSize - 1] != 0) return fail(kCompiledBad);

    // Held locally until the checks have passed: an early return frees it and leaves m_tables
    // null.
    auto tables = std::make_unique<Tables>();
    tables->sections.resize(sections);
    for (uint64_t i = 0; i < sections; ++i) {
        const unsigned char* s = p + 8 + 16 * i;
        SectionEntry e{GetLE32(s), GetLE32(s + 4), GetLE32(s + 8), GetLE32(s + 12)};
        // Lookups later index keys and pool without checking again, relying on these bounds. An
        // empty section, with firstKey equal to endKey, is allowed.
        if (e.nameOffset >= poolSize || e.firstKey > e.endKey || e.endKey > keys)
            return fail(kCompiledBad);
        tables->sections[i] = e;
    }
    tables->keys.resize(keys);
    for (uint64_t i = 0; i < keys; ++i) {
        const unsigned char* k = p + keyTable + 12 * i;
        KeyEntry e{GetLE32(k), GetLE32(k + 4), GetLE32(k + 8)};
        if ((e.nameOffset != FundaraImpl::kNumberedKey && e.nameOffset >= poolSize) ||
            e.valueOffset >= poolSize)
            return fail(kCompiledBad);
        tables->keys[i] = e;
    }
    // Lookups are binary searches and enumeration splits each section where its named keys
    // begin, so tables out of order are refused rather than misread.
    for (std::size_t i = 1; i < tables->sections.size(); ++i)
        if (tables->sections[i - 1].id >= tables->sections[i].id) return fail(kCompiledBad);
    for (const SectionEntry& section : tables->sections)
        for (uint32_t k = section.firstKey + 1; k < section.endKey; ++k)
            if (!FundaraImpl::KeyBefore(tables->keys[k - 1], tables->keys[k]))
                return fail(kCompiledBad);
    std::memcpy(m_pool.Alloc(static_cast<unsigned>(poolSize)), p + poolStart, poolSize);
    m_tables = tables.release();
    Set(kTableOpen);
    ResetLastError();
    return static_cast<int>(sections);
}

// The search is by id, so the table must have been built with the same MakeStrID. An unknown name
// drops the section selected before; a null or empty name only sets the error and keeps that
// selection.
int CIdxRead::OpenSection(const char* name) const {
    if (!Is(kTableOpen)) {
        SetLastError(kNoTable);
        return 0;
    }
    if (!name || !*name) {
        SetLastError(kNoName);
        return 0;
    }
    const uint32_t id = MakeStrID(name);
    const auto& sections = m_tables->sections;
    const auto it =
        std::lower_bound(sections.begin(), sections.end(), id,
                         [](const SectionEntry& s, uint32_t key) { return s.id < key; });
    if (it == sections.end() || it->id != id) {
        Reset(kSectionOpen);
        m_first = m_end = 0;
        SetLastError(kNoSection);
        return 0;
    }
    m_first = it->firstKey;
    m_end = it->endKey;
    Set(kSectionOpen);
    ResetLastError();
    return 1;
}

// m_first and m_end keep their values, which do not matter while kSectionOpen is clear because the
// key readers test that flag first.
void CIdxRead::CloseSection() const {
    Reset(kSectionOpen);
    ResetLastError();
}

// Callers must have checked kSectionOpen. The result counts from the start of the whole key array:
// with m_first 3, the section's second key gives 4.
long CIdxRead::FindKey(uint32_t key, bool named) const {
    const KeyEntry wanted{key, named ? 0u : FundaraImpl::kNumberedKey, 0};
    const auto begin = m_tables->keys.begin() + m_first, end = m_tables->keys.begin() + m_end;
    const auto it = std::lower_bound(begin, end, wanted, FundaraImpl::KeyBefore);
    if (it == end || !FundaraImpl::SameKey(*it, wanted)) return -1;
    return static_cast<long>(it - m_tables->keys.begin());
}

const char* CIdxRead::GetStrFromIdx(int n) const {
    if (!Is(kSectionOpen)) {
        SetLastError(kIdxNoSection);
        return nullptr;
    }
    // Negative numbers are looked up by their 32-bit pattern: -1 finds key 0xFFFFFFFF, which is
    // what the parser stores for "#-1".
    const long i = FindKey(static_cast<uint32_t>(n), false);
    if (i < 0) {
        SetLastError(kIdxMissing);
        return nullptr;
    }
    ResetLastError();
    return static_cast<const char*>(m_pool.GetPtr()) + m_tables->keys[i].valueOffset;
}

const char* CIdxRead::GetStrFromKey(const char* name) const {
    if (!Is(kSectionOpen)) {
        SetLastError(kKeyNoSection);
        return nullptr;
    }
    if (!name) {
        SetLastError(kKeyNullName);
        return nullptr;
    }
    const long i = FindKey(MakeStrID(name), true);
    if (i < 0) {
        SetLastError(kKeyMissing);
        return nullptr;
    }
    ResetLastError();
    return static_cast<const char*>(m_pool.GetPtr()) + m_tables->keys[i].valueOffset;
}

namespace {
// With a null value the error stays untouched, so the code set by the lookup survives. The text is
// copied whole or not at all: "abc" needs a capacity of 4, and 3 gives bufferCode.
int CopyOut(const char* value, char* buffer, uint32_t capacity, uint32_t bufferCode,
            uint32_t& error) {
    if (!value) return 0;
    const std::size_t length = std::strlen(value);
    if (!buffer || length + 1 > capacity) {
        error = bufferCode;
        return 0;
    }
    std::memcpy(buffer, value, length + 1);
    return 1;
}
}  // namespace

int CIdxRead::GetStrFromIdx(int n, char* buffer, uint32_t capacity) const {
    if (buffer && capacity) buffer[0] = 0;
    uint32_t error = 0;
    const int ok = CopyOut(GetStrFromIdx(n), buffer, capacity, kIdxBuffer, error);
    if (error) SetLastError(error);
    return ok;
}

int CIdxRead::GetStrFromKey(const char* name, char* buffer, uint32_t capacity) const {
    // name must not lie in buffer, because the first byte is cleared before the lookup reads the
    // name.
    if (buffer && capacity) buffer[0] = 0;
    uint32_t error = 0;
    const int ok = CopyOut(GetStrFromKey(name), buffer, capacity, kKeyBuffer, error);
    if (error) SetLastError(error);
    return ok;
}

// A stored 0 and a missing key both give 0; GetLastError tells them apart, being 0 only when the
// key was found.
int CIdxRead::GetIntFromIdx(int n) const {
    const char* value = GetStrFromIdx(n);
    return value ? FundaraImpl::ReadIntValue(value) : 0;
}

int CIdxRead::GetIntFromKey(const char* name) const {
    const char* value = GetStrFromKey(name);
    return value ? FundaraImpl::ReadIntValue(value) : 0;
}

// Sections come in ascending id order, not in the order of the text.
const char* CIdxRead::EnumSections(unsigned int i) const {
    if (!Is(kTableOpen) || i >= m_tables->sections.size()) return nullptr;
    return static_cast<const char*>(m_pool.GetPtr()) + m_tables->sections[i].nameOffset;
}

// Searches for the lowest possible named key, the one with id 0. In a section of keys 4 to 8 with
// two numbered keys it gives 6, so EnumIndexes serves 4 and 5 and EnumKeys serves 6 to 8. Without
// named keys the result is m_end.
uint32_t CIdxRead::NamedBoundary() const {
    const KeyEntry firstNamed{0, 0, 0};
    const auto begin = m_tables->keys.begin() + m_first, end = m_tables->keys.begin() + m_end;
    return static_cast<uint32_t>(std::lower_bound(begin, end, firstNamed, FundaraImpl::KeyBefore) -
                                 m_tables->keys.begin());
}

const char* CIdxRead::EnumIndexes(unsigned int i, int& n) const {
    n = -1;
    if (!Is(kSectionOpen)) return nullptr;
    const uint32_t boundary = NamedBoundary();
    // The sum is 64-bit so that a huge i cannot wrap round to a valid position. The end shows in
    // the null return, not in n, since -1 can also be a real key.
    if (uint64_t{m_first} + i >= boundary) return nullptr;
    const KeyEntry& key = m_tables->keys[m_first + i];
    n = static_cast<int>(key.key);
    return static_cast<const char*>(m_pool.GetPtr()) + key.valueOffset;
}

const char* CIdxRead::EnumKeys(unsigned int i, const char*& name) const {
    name = nullptr;
    if (!Is(kSectionOpen)) return nullptr;
    const uint32_t boundary = NamedBoundary();
    if (uint64_t{boundary} + i >= m_end) return nullptr;
    const KeyEntry& key = m_tables->keys[boundary + i];
    const char* pool = static_cast<const char*>(m_pool.GetPtr());
    name = pool + key.nameOffset;
    return pool + key.valueOffset;
}

uint32_t CIdxRead::GetLastError() const { return m_lastError; }
int CIdxRead::Is(uint32_t flags) const { return (m_flags & flags) == flags; }
void CIdxRead::Set(uint32_t flags) const { m_flags |= flags; }
void CIdxRead::Reset(uint32_t flags) const { m_flags &= ~flags; }
void CIdxRead::SetLastError(uint32_t code) const { m_lastError = code; }
void CIdxRead::ResetLastError() const { m_lastError = 0; }
